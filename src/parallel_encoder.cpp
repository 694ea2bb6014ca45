#include "parallel_encoder.h"

#include <cstring>
#include <system_error>

#include "encoder_copy.h"
#include "failure.h"
#include "h264_settings_message.h"
#include "log_router.h"

namespace tormel {

struct ParallelEncoder::Worker {
    CodecContextPtr ctx;          // the thread's alone once it runs
    bool spent = false;           // thread only: drained; to be renewed before the next picture
    bool drop_settings = false;   // thread only: the next packet is the first of a renewed encoder
    std::thread thread;
    // Guarded by mutex_:
    std::deque<AVFrame *> input;  // pictures to encode; null ends a run
    int waiting = 0;              // pictures (not run ends) in input
    std::deque<AVPacket *> output;
    bool finish = false;          // drain once input is empty, then end
    bool ended = false;           // the thread ended; output holds all it will give
    int status = 0;               // its first failure
};

std::unique_ptr<ParallelEncoder> ParallelEncoder::Open(const AVCodecContext *Configured, const AVDictionary *Options,
                                                       const EncoderPlan &Plan, std::string *Reason) {
    auto fail = [&](const std::string &Why) {
        if (Reason) *Reason = Why;
        return nullptr;
    };
    if (Plan.count < 2 || Plan.run_length <= 0 || Plan.queue <= 0) return fail("no plan for parallel encoders");
    std::unique_ptr<ParallelEncoder> e(new ParallelEncoder);
    e->plan_ = Plan;
    e->settings_ = CopyEncoderSettings(Configured);
    AVDictionary *options = nullptr;
    const bool copied = !Options || av_dict_copy(&options, Options, 0) >= 0;
    e->options_.reset(options);
    if (!e->settings_ || !copied) return fail("out of memory for the encoders' settings");

    for (int i = 0; i < Plan.count; ++i) {
        int status = 0;
        auto w = std::make_unique<Worker>();
        w->ctx = OpenEncoderCopy(e->settings_.get(), e->options_.get(), Plan.threads_each, &status);
        if (!w->ctx)
            return fail("encoder " + std::to_string(i + 1) + " of " + std::to_string(Plan.count) +
                        " did not open (" + StatusText(status) + ")");
        const AVCodecContext *c = w->ctx.get();
        const std::vector<uint8_t> headers(c->extradata, c->extradata + (c->extradata ? c->extradata_size : 0));
        if (i == 0) {
            if (c->gop_size <= 0 || Plan.run_length % c->gop_size != 0)
                return fail("runs of " + std::to_string(Plan.run_length) + " pictures are no whole number of GOPs of " +
                            std::to_string(c->gop_size));
            e->headers_ = headers;
        } else if (headers != e->headers_) {
            return fail("the encoders' stream headers differ");
        }
        // Every encoder but the first writes its settings message again.
        w->drop_settings = i > 0 && c->codec_id == AV_CODEC_ID_H264;
        e->workers_.push_back(std::move(w));
    }

    // What the stream is told: the first encoder's parameters as opened.
    e->description_ = CopyEncoderSettings(e->settings_.get());
    AVCodecParameters *par = avcodec_parameters_alloc();
    const AVCodecContext *first = e->workers_[0]->ctx.get();
    const bool described = e->description_ && par && avcodec_parameters_from_context(par, first) >= 0 &&
                           avcodec_parameters_to_context(e->description_.get(), par) >= 0;
    avcodec_parameters_free(&par);
    if (!described) return fail("out of memory for the encoders' settings");
    e->description_->time_base = first->time_base;
    e->description_->gop_size = first->gop_size;
    e->description_->max_b_frames = first->max_b_frames;

    try {
        for (auto &w : e->workers_) w->thread = std::thread(&ParallelEncoder::Work, e.get(), std::ref(*w), InLogScope());
    } catch (const std::system_error &) {
        return fail("no thread for an encoder");  // the destructor joins those started
    }
    return e;
}

ParallelEncoder::~ParallelEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto &w : workers_)
        if (w->thread.joinable()) w->thread.join();
    for (auto &w : workers_) {
        for (AVFrame *f : w->input) av_frame_free(&f);
        for (AVPacket *p : w->output) av_packet_free(&p);
    }
    for (AVFrame *f : spare_frames_) av_frame_free(&f);
    for (AVPacket *p : spare_packets_) av_packet_free(&p);
}

// A drained encoder is opened anew. Flushing it instead is no way on: an
// encoder that can be flushed (libx264 since FFmpeg 6) drops what it holds,
// but x264 has ended its stream when drained and refuses more pictures.
int ParallelEncoder::ResetEncoder(Worker &W) {
    W.spent = false;
    int status = 0;
    W.ctx.reset();
    W.ctx = OpenEncoderCopy(settings_.get(), options_.get(), plan_.threads_each, &status);
    if (!W.ctx) return status;
    const std::vector<uint8_t> headers(W.ctx->extradata,
                                       W.ctx->extradata + (W.ctx->extradata ? W.ctx->extradata_size : 0));
    if (headers != headers_) return AVERROR_EXTERNAL;
    W.drop_settings = W.ctx->codec_id == AV_CODEC_ID_H264;
    return 0;
}

// Encodes Frame (null: drains the encoder, ending the run) and moves every
// packet the encoder gives into W.output.
int ParallelEncoder::EncodeOne(Worker &W, AVFrame *Frame) {
    if (Frame && W.spent) {
        const int reset = ResetEncoder(W);
        if (reset < 0) return reset;
    }
    if (!W.ctx) return AVERROR(EINVAL);  // a renewal failed before
    if (!Frame && W.spent) return 0;
    int status = avcodec_send_frame(W.ctx.get(), Frame);
    if (status < 0) return status;
    if (!Frame) W.spent = true;
    for (;;) {
        AVPacket *packet = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_packets_.empty()) {
                packet = spare_packets_.back();
                spare_packets_.pop_back();
            }
        }
        if (!packet && !(packet = av_packet_alloc())) return AVERROR(ENOMEM);
        status = avcodec_receive_packet(W.ctx.get(), packet);
        if (status >= 0 && W.drop_settings) {
            W.drop_settings = false;
            const int dropped = DropSettingsMessages(packet);
            if (dropped < 0) status = dropped;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (status < 0) {
            av_packet_unref(packet);
            spare_packets_.push_back(packet);
            return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
        }
        W.output.push_back(packet);
        changed_.notify_all();
    }
}

void ParallelEncoder::Work(Worker &W, bool LogScoped) {
    const LogScope scope(LogScoped);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !W.ended) {
        if (W.input.empty() && !W.finish) {
            changed_.wait(lock);
            continue;
        }
        AVFrame *frame = nullptr;
        const bool last = W.input.empty();  // finishing: the final drain
        if (!last) {
            frame = W.input.front();
            W.input.pop_front();
            if (frame) --W.waiting;
            changed_.notify_all();  // room for Send
        }
        lock.unlock();
        const int status = EncodeOne(W, frame);
        if (frame) av_frame_unref(frame);
        lock.lock();
        if (frame) spare_frames_.push_back(frame);
        if (status < 0 && W.status == 0) W.status = status;
        if (last) W.ended = true;
        changed_.notify_all();
    }
}

int ParallelEncoder::Send(const AVFrame *Frame) {
    if (draining_) return AVERROR_EOF;
    if (!Frame) {
        draining_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto &w : workers_) w->finish = true;
        }
        changed_.notify_all();
        return 0;
    }
    const AVCodecContext *d = description_.get();
    if (Frame->width != d->width || Frame->height != d->height || Frame->format != d->pix_fmt)
        return AVERROR(EINVAL);
    const int64_t place = sent_ % plan_.run_length;  // in its run
    Worker &w = *workers_[static_cast<size_t>((sent_ / plan_.run_length) % Count())];
    std::unique_lock<std::mutex> lock(mutex_);
    AVFrame *copy = nullptr;
    if (!spare_frames_.empty()) {
        copy = spare_frames_.back();
        spare_frames_.pop_back();
    } else if (!(copy = av_frame_alloc())) {
        return AVERROR(ENOMEM);
    }
    const int ref = av_frame_ref(copy, Frame);
    if (ref < 0) {
        spare_frames_.push_back(copy);
        return ref;
    }
    // Each run starts with a key picture, whatever the encoder counted.
    copy->pict_type = place == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    changed_.wait(lock, [&] { return w.waiting < plan_.queue || w.ended; });
    w.input.push_back(copy);
    ++w.waiting;
    if (place == plan_.run_length - 1) w.input.push_back(nullptr);
    lock.unlock();
    changed_.notify_all();

    if (place == 0) runs_.push_back(Run{&w});
    ++runs_.back().sent;
    if (sent_ == 0) first_pts_ = Frame->pts;
    pts_.push_back(Frame->pts);
    ++sent_;
    return 0;
}

bool ParallelEncoder::RunComplete(const Run &R) const {
    return R.received == R.sent && (R.sent == plan_.run_length || draining_);
}

// The DTS of the next packet handed over: a single encoder with a delay of
// D pictures gives packet n the pts of picture n - D (the first D counted
// back from the first pts). Runs are whole and in order, so the same rule
// keeps the DTS increasing and never above the pts across runs too.
int64_t ParallelEncoder::NextDts() {
    const int64_t delay = description_->has_b_frames;
    int64_t dts;
    if (handed_ < delay) {
        dts = first_pts_ - (delay - handed_);
    } else {
        dts = pts_.front();
        pts_.pop_front();
    }
    ++handed_;
    return dts;
}

int ParallelEncoder::Receive(AVPacket *Packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        for (auto &w : workers_)
            if (w->status < 0) return w->status;
        while (!runs_.empty() && RunComplete(runs_.front())) runs_.pop_front();
        if (runs_.empty()) return draining_ ? AVERROR_EOF : AVERROR(EAGAIN);
        Run &run = runs_.front();
        Worker &w = *run.worker;
        if (!w.output.empty()) {
            AVPacket *p = w.output.front();
            w.output.pop_front();
            av_packet_move_ref(Packet, p);
            spare_packets_.push_back(p);
            ++run.received;
            lock.unlock();
            Packet->dts = NextDts();
            return 0;
        }
        if (!draining_) return AVERROR(EAGAIN);
        // The encoder ended with pictures of this run not handed over.
        if (w.ended) return AVERROR_EXTERNAL;
        changed_.wait(lock);
    }
}

}  // namespace tormel
