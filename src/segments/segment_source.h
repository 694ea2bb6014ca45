// The packets of a set of segments, one after another, behind the
// encoder's interface: the join's recording takes them as it takes an
// encoder's, without coding anything again.
#ifndef TORMEL_SEGMENT_SOURCE_H
#define TORMEL_SEGMENT_SOURCE_H

#include <deque>
#include <memory>
#include <vector>

#include "encoder.h"
#include "ffmpeg_ptr.h"
#include "segment_file.h"
#include "segment_set.h"

namespace tormel {

class SegmentSource final : public Encoder {
public:
    // Over Set, which must outlive the source. Null when the first
    // segment's header gives no stream (Set.problem says why) or out of
    // memory.
    static std::unique_ptr<SegmentSource> Open(SegmentSet &Set);

    // Takes no pictures: AVERROR(EINVAL) for a picture; null starts the
    // handing over of the packets.
    int Send(const AVFrame *Frame) override;

    // The next packet: the segments in order, each in its decoding order,
    // pts as recorded, the DTS as one encoder coding the whole would give
    // them (see NextDts). AVERROR(EAGAIN) before Send(null), AVERROR_EOF
    // after the last, AVERROR_INVALIDDATA with Set.problem telling why when
    // a segment cannot be read (cut short, no key picture first),
    // AVERROR(ENOMEM).
    int Receive(AVPacket *Packet) override;

    const AVCodecContext *Context() const override { return context_.get(); }
    int Count() const override { return 1; }

private:
    explicit SegmentSource(SegmentSet &Set) : set_(Set) {}
    int LoadNext();
    int64_t NextDts();

    SegmentSet &set_;
    CodecContextPtr context_;
    bool started_ = false;
    size_t next_segment_ = 0;          // the segment to load next
    std::deque<PacketPtr> packets_;    // of the loaded segment, in decoding order
    std::deque<int64_t> pts_;          // of the packets loaded, in presentation order, not yet a DTS
    int64_t back_ = -1;                // the first packets' shift; -1 until known
    int64_t handed_ = 0;
};

}  // namespace tormel

#endif
