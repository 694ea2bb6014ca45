// Several libavcodec encoders with the same settings, each encoding whole
// runs of GOPs on a thread of its own, behind the one-encoder interface.
//
// Picture n belongs to run n / RunLength, and run r to encoder r % Count.
// Each encoder stays open for the whole recording and is drained only at
// its end: every run starts with a forced key picture, and as the GOPs are
// closed, nothing before it is referenced from it on, so each run decodes
// on its own and the runs put end to end make one stream: the same
// parameter sets (checked), the encoder's settings message only once (the
// other encoders' first is dropped), key pictures every GOP.
//
// Pictures that the encoder finds easy (few bytes) gain nothing from
// several encoders: one encoder on its own threads spreads them as well.
// When the plan allows it, one encoder of the settings' own threads takes
// every run: from the first picture on when that picture is smooth
// (PrefersOneEncoderFromStart), else from the second round of runs on when
// the first run's bytes say so (PrefersOneEncoder).
#ifndef TORMEL_PARALLEL_ENCODER_H
#define TORMEL_PARALLEL_ENCODER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"
#include "ffmpeg_ptr.h"

namespace tormel {

// How the pictures are shared out.
struct EncoderPlan {
    int count = 1;        // encoders at once; 1: a single encoder
    int run_length = 0;   // pictures per run, a whole number of GOPs
    int threads_each = 0; // libavcodec threads of each encoder; 0: the settings' own
    int queue = 8;        // pictures waiting for one encoder before Send waits
    bool sliced = false;  // each encoder's threads share every picture (slices) instead of taking one each
    // Below this many bits per pixel in the first run, one encoder of the
    // settings' own threads takes over (PrefersOneEncoder); 0: never.
    double one_encoder_below = 0;
    // Below this roughness of the first picture (LumaRoughness), one
    // encoder of the settings' own threads takes every run from the start
    // (PrefersOneEncoderFromStart); 0: never.
    double one_encoder_smoother = 0;
};

// True when the first picture, of roughness Roughness (LumaRoughness; -1
// when it could not be measured), is so smooth that one encoder on its own
// threads serves the whole recording better than Plan.count encoders.
// False for a plan that never switches, or a roughness not measured.
bool PrefersOneEncoderFromStart(const EncoderPlan &Plan, double Roughness);

// True when the first run of Plan, RunBytes bytes in all for Plan.run_length
// pictures of Width x Height, was so easy for its encoder (fewer bits per
// pixel than Plan.one_encoder_below) that one encoder on its own threads
// serves the rest of the recording better than Plan.count encoders.
// False for a plan that never switches, or a size without pixels.
bool PrefersOneEncoder(const EncoderPlan &Plan, int64_t RunBytes, int Width, int Height);

class ParallelEncoder final : public Encoder {
public:
    // Opens Plan.count encoders with the settings of Configured (an
    // unopened context allocated for its encoder, only read, and kept by
    // the caller), and starts their threads. With
    // Plan.one_encoder_smoother, only the first opens here and the others
    // with the first picture, unless it is smooth; one of them that does
    // not open then, or opens with other stream headers, is left out (the
    // notes say so). Requires Plan.count >= 2 and Plan.run_length a
    // positive multiple of the opened encoder's GOP size. Returns null with
    // *Reason set when an encoder does not open, the run length does not
    // fit the GOP, or the encoders' stream headers (extradata) differ.
    static std::unique_ptr<ParallelEncoder> Open(const AVCodecContext *Configured, const EncoderPlan &Plan,
                                                 std::string *Reason);

    // Stops every thread, discarding what is still queued, and frees all.
    ~ParallelEncoder() override;
    ParallelEncoder(const ParallelEncoder &) = delete;
    ParallelEncoder &operator=(const ParallelEncoder &) = delete;

    // Takes a reference to Frame for the encoder of its run; waits while
    // that encoder has Plan.queue pictures waiting, and, for the first
    // picture of run r, until every run up to r - Count() - 2 has all its
    // packets out of its encoder: at most Count() + 2 runs of pictures are
    // accepted and not yet ready for the file (what a killed process or a
    // full disk can lose), more only when an encoder holds back more
    // pictures than a run (it is not waited for then, as only the next
    // pictures bring them out). Frame's pts must increase from call to call.
    // Null starts the drain of every encoder. Once one encoder has taken
    // over, it encodes on the caller's thread, as a single encoder does.
    // Returns 0, AVERROR(EINVAL) for a frame of another size or format,
    // AVERROR_EOF after the drain started, AVERROR(ENOMEM), or, once one
    // encoder has taken over, that encoder's failure.
    int Send(const AVFrame *Frame) override;

    // The next packet in stream order: runs one after another, each in its
    // encoder's decoding order, with the DTS one encoder would give (the
    // pts of the pictures sent, in order, shifted by the encoder's
    // reordering delay; none for a recording no longer than the delay, so
    // the first packet waits for the picture after the delay or the drain).
    // Returns 0, AVERROR(EAGAIN) when the next packet is
    // not ready yet (before the drain; after it, waits), AVERROR_EOF when
    // every packet was handed over, or the first failure of an encoder.
    int Receive(AVPacket *Packet) override;

    // The settings of the encoders as opened (extradata, delay, time base),
    // in an unopened context that stays the same for the whole recording.
    const AVCodecContext *Context() const override { return description_.get(); }
    int Count() const override { return static_cast<int>(workers_.size()); }
    std::string Change() const override { return change_; }
    int RunLength() const { return plan_.run_length; }

private:
    struct Worker;
    struct Run {
        Worker *worker;
        int64_t shift = 0;     // its pictures' pts less the pts its encoder was given
        int64_t sent = 0;      // pictures given to it
        int64_t received = 0;  // packets handed over
    };

    ParallelEncoder() = default;
    void Work(Worker &W, bool LogScoped);  // LogScoped: the opener's InLogScope
    void WorkLoop(Worker &W);
    int SendCopy(const AVFrame *Frame);
    int EncodeHere(Worker &W, FramePtr &Frame);
    int EncodeOne(Worker &W, AVFrame *Frame);
    bool RunComplete(const Run &R) const;
    bool RunsEncoded(int64_t Last) const;
    void Decide(std::unique_lock<std::mutex> &Lock);
    bool TakeOver(std::unique_lock<std::mutex> &Lock, const std::string &Why);
    void OpenTheOthers(std::unique_lock<std::mutex> &Lock);
    int64_t NextDts();
    bool DelayKnown() const;
    void LearnDelay(const AVPacket &First);

    EncoderPlan plan_;
    CodecContextPtr description_;  // what Context() shows
    std::vector<std::unique_ptr<Worker>> workers_;
    // The encoder that takes over (see PrefersOneEncoder): its thread runs
    // from the start, its encoder opens only when it is asked for. Null
    // when the plan never switches.
    std::unique_ptr<Worker> single_;
    CodecContextPtr single_settings_;  // what single_ opens with
    // What the encoders after the first open with at the first picture
    // (OpenTheOthers), when a smooth first picture may make them unneeded;
    // null once they opened, or when they opened with the first.
    CodecContextPtr later_settings_;

    // Everything below is shared with the threads and guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<FramePtr> spare_frames_;
    std::vector<PacketPtr> spare_packets_;

    // The caller's side only.
    int delay_ = 0;                // the encoders' reordering delay, in pictures
    bool delay_from_dts_ = false;  // delay_ is still to be learnt from the first packet's DTS (x265)
    bool forced_keys_ = true;      // a run's first picture is sent as a key (not libaom's: it keys by count)
    bool draining_ = false;
    int64_t sent_ = 0;
    int64_t handed_ = 0;               // packets handed over
    std::deque<int64_t> pts_;          // pts sent, not yet used as a DTS
    std::deque<Run> runs_;             // runs not yet handed over, in order
    int64_t single_from_ = INT64_MAX;  // the first run of single_
    bool decided_ = false;             // whether single_ takes over was decided
    std::string change_;               // what was decided while recording, for the notes
};

}  // namespace tormel

#endif
