/*
 * Checks what a segment is asked to record, narrows the recorder's options to what can be joined,
 * and fills the header that goes with the packets. The range, size, rate and settings come from
 * the caller; DescribeStream completes the header from the encoder.
 */
#include "segment_recording.h"

#include "failure.h"
#include "segment_stream.h"

namespace tormel {

void CheckSegmentTarget(const SegmentTarget &Target) {
    if (Target.path.empty()) throw Failure(TORMEL_E_ARGUMENT, "the segment's file name is empty");
    // With a total of 100, [75, 100) passes, while the empty [25, 25) and the overlong [90, 101)
    // are refused.
    if (!(0 <= Target.first && Target.first < Target.end && Target.end <= Target.total))
        throw Failure(TORMEL_E_ARGUMENT, "the segment's pictures [" + std::to_string(Target.first) + ", " +
                                             std::to_string(Target.end) + ") are not a part of the whole's [0, " +
                                             std::to_string(Target.total) + ")");
}

std::string FixSegmentOptions(RecorderOptions &Options) {
    // A segment holds the pictures' packets only, at the whole's rate: a
    // sound track or the host's own times would be lost at the join.
    if (!Options.sound.path.empty() || Options.sound.host_rate)
        throw Failure(TORMEL_E_OPTION, "a segment records pictures only: the sound track (audio=, audio_rate=) "
                                       "cannot be joined");
    if (Options.time_base.num)
        throw Failure(TORMEL_E_OPTION, "a segment's pictures are numbered at the whole's rate: time_base is not "
                                       "taken");
    Options.encoders = 1;
    std::string threads = "1";
    bool given = false;
    for (auto &o : Options.others) {
        if (o.first != "threads") continue;
        // Both values let the encoder choose by the machine's processors, which could change the
        // bytes; an explicit number such as 4 is kept.
        if (o.second == "0" || o.second == "auto") o.second = "1";
        threads = o.second;
        given = true;
    }
    // Without an entry the encoder's own default would apply, so one thread is stated outright.
    if (!given) Options.others.emplace_back("threads", "1");
    return "segment: one encoder of " + threads + (threads == "1" ? " thread" : " threads") +
           ", fixed so that every machine codes the same bytes";
}

bool SegmentHeaderFor(const SegmentTarget &Target, const std::string &Container, const std::string &Encoder,
                      const std::string &OptionsText, int32_t Width, int32_t Height, AVRational Rate,
                      const AVCodecContext *Enc, SegmentHeader &Out) {
    Out.first = Target.first;
    Out.end = Target.end;
    Out.total = Target.total;
    // JoinSegments looks up container, options, size and rate by these names, and ReadPair parses
    // the "64x48" and "25/1" forms, so both sides must change together.
    Out.values = {{"container", Container},
                  {"encoder", Encoder},
                  {"options", OptionsText},
                  {"size", std::to_string(Width) + "x" + std::to_string(Height)},
                  {"rate", std::to_string(Rate.num) + "/" + std::to_string(Rate.den)}};
    // Comes last, as the assignment above replaces the whole list.
    return DescribeStream(Enc, Out);
}

}  // namespace tormel
