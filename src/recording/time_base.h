// Pictures timed in a unit of the host's (the option time_base=N/D): the
// numbers handed to tormel_write are then times in that unit, not picture
// numbers, and the rate given at the open is the stream's nominal rate.
#ifndef TORMEL_TIME_BASE_H
#define TORMEL_TIME_BASE_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel {

// Before the encoder opens: empty when Codec can code pictures at times in
// TimeBase, else why not (an encoder with a fixed list of rates, MPEG-1/2,
// codes one picture per period of its rate).
std::string TimeBaseCodecProblem(const AVCodec *Codec, AVRational TimeBase);

// After avformat_write_header: empty when the container of Format keeps
// times in TimeBase apart, within one of its units, else why not and what to
// change: a container that stores no times, AVI (whose only timing is its
// rate, Rate) at a unit finer than one picture, a container whose unit is
// coarser than TimeBase (GIF's 1/100 s at 1/1000).
std::string TimeBaseProblem(const AVFormatContext *Format, const AVStream *Stream, AVRational TimeBase,
                            AVRational Rate);

// How many units of TimeBase one picture at Rate lasts: the duration of a
// picture that has none of its own (the last one), at least 1.
int64_t UnitsPerPicture(AVRational TimeBase, AVRational Rate);

}  // namespace tormel

#endif
