// A segment's stream in its header: the encoder's parameters as named
// values, written by the segment's recording and read back by the join.
#ifndef TORMEL_SEGMENT_STREAM_H
#define TORMEL_SEGMENT_STREAM_H

#include "ffmpeg_ptr.h"
#include "segment_file.h"

namespace tormel {

// Appends to Out the parameters of the opened encoder Enc that the stream
// is made of (codec, size, pixel format, colours, profile, level, delay,
// time base, the stream headers). False when out of memory.
bool DescribeStream(const AVCodecContext *Enc, SegmentHeader &Out);

// The encoder's parameters of Header, in an unopened context for the
// encoder Header names, with its time base and rate: what a recording needs
// of an encoder to make its stream. Null when the header does not give
// them (damaged) or out of memory.
CodecContextPtr StreamOfHeader(const SegmentHeader &Header);

}  // namespace tormel

#endif
