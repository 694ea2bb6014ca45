// What makes a recording a segment of a larger one: the pictures it holds,
// the settings that keep its bytes the same on every machine, and the
// header it writes.
#ifndef TORMEL_SEGMENT_RECORDING_H
#define TORMEL_SEGMENT_RECORDING_H

#include <cstdint>
#include <string>

#include "ffmpeg_ptr.h"
#include "recorder_options.h"
#include "segment_file.h"

namespace tormel {

// A segment asked for: pictures [first, end) of a whole of total pictures,
// written to the segment file path.
struct SegmentTarget {
    std::string path;
    int64_t first = 0, end = 0, total = 0;
};

// Throws Failure (TORMEL_E_ARGUMENT) unless 0 <= first < end <= total and
// the path is not empty.
void CheckSegmentTarget(const SegmentTarget &Target);

// A segment is coded by one encoder with a fixed number of threads: the
// library's parallel encoders and an encoder's own choice of threads follow
// the machine's cores, and the bytes would follow them. Sets
// Options.encoders to 1 and threads to 1 unless a fixed count was given.
// Returns the note that says so.
std::string FixSegmentOptions(RecorderOptions &Options);

// The values of a segment's header (see SegmentHeader) beside its range:
// the whole's container, encoder, options text, picture size and rate, and
// the opened encoder Enc's stream. False when out of memory.
bool SegmentHeaderFor(const SegmentTarget &Target, const std::string &Container, const std::string &Encoder,
                      const std::string &OptionsText, int32_t Width, int32_t Height, AVRational Rate,
                      const AVCodecContext *Enc, SegmentHeader &Out);

}  // namespace tormel

#endif
