#include "segment_source.h"

#include <algorithm>

#include "h264_settings_message.h"
#include "segment_stream.h"

namespace tormel {

std::unique_ptr<SegmentSource> SegmentSource::Open(SegmentSet &Set) {
    std::unique_ptr<SegmentSource> s(new SegmentSource(Set));
    s->context_ = StreamOfHeader(Set.header(0));
    if (!s->context_) {
        Set.problem = "the header of segment 0 ('" + Set.path(0) + "') gives no stream it can be joined as";
        return nullptr;
    }
    return s;
}

int SegmentSource::Send(const AVFrame *Frame) {
    if (Frame) return AVERROR(EINVAL);
    started_ = true;
    return 0;
}

// Reads the next segment's packets whole: their presentation times are
// needed for the DTS before the first of them is handed over.
int SegmentSource::LoadNext() {
    const size_t index = next_segment_++;
    const std::string named = "segment " + std::to_string(index) + " ('" + set_.path(index) + "')";
    SegmentFileReader reader;
    std::string problem = reader.Open(set_.path(index));
    if (!problem.empty()) {
        set_.problem = named + " cannot be read: " + problem;
        return AVERROR_INVALIDDATA;
    }
    std::vector<int64_t> times;
    for (;;) {
        PacketPtr p(av_packet_alloc());
        if (!p) return AVERROR(ENOMEM);
        const int got = reader.Next(p.get(), &problem);
        if (got == -2) return AVERROR(ENOMEM);
        if (got < 0) {
            set_.problem = named + " cannot be read: " + problem;
            return AVERROR_INVALIDDATA;
        }
        if (got == 0) break;
        if (packets_.empty() && !(p->flags & AV_PKT_FLAG_KEY)) {
            set_.problem = named + " does not start with a key picture";
            return AVERROR_INVALIDDATA;
        }
        // x264 writes its settings into the first picture of every
        // segment; the stream keeps the first segment's only.
        if (packets_.empty() && index > 0 && context_->codec_id == AV_CODEC_ID_H264 &&
            DropSettingsMessages(p.get()) < 0)
            return AVERROR(ENOMEM);
        times.push_back(p->pts);
        packets_.push_back(std::move(p));
    }
    std::sort(times.begin(), times.end());
    pts_.insert(pts_.end(), times.begin(), times.end());
    return 0;
}

// The DTS one encoder with a delay of D pictures gives (as x264 does, and
// the library's parallel encoders after it): packet n gets the pts of
// picture n - D; the first D get their own pts counted back by the time
// from the first picture to picture D; a whole of D pictures or fewer keeps
// its pts.
int64_t SegmentSource::NextDts() {
    const size_t delay = static_cast<size_t>(std::max(context_->has_b_frames, 0));
    const size_t n = static_cast<size_t>(handed_++);
    if (n < delay) {
        if (back_ < 0) back_ = pts_.size() > delay ? pts_[delay] - pts_[0] : 0;
        return pts_[n] - back_;
    }
    const int64_t dts = pts_.front();
    pts_.pop_front();
    return dts;
}

int SegmentSource::Receive(AVPacket *Packet) {
    if (!started_) return AVERROR(EAGAIN);
    while (packets_.empty()) {
        if (next_segment_ >= set_.count()) return AVERROR_EOF;
        const int loaded = LoadNext();
        if (loaded < 0) return loaded;
    }
    // The first D packets' DTS need picture D's time: load on until it is
    // known, or the segments end.
    const size_t delay = static_cast<size_t>(std::max(context_->has_b_frames, 0));
    while (back_ < 0 && pts_.size() <= delay && next_segment_ < set_.count()) {
        std::deque<PacketPtr> held;
        held.swap(packets_);
        const int loaded = LoadNext();
        for (auto &p : packets_) held.push_back(std::move(p));
        packets_.swap(held);
        if (loaded < 0) return loaded;
    }
    PacketPtr p = std::move(packets_.front());
    packets_.pop_front();
    av_packet_move_ref(Packet, p.get());
    Packet->dts = NextDts();
    return 0;
}

}  // namespace tormel
