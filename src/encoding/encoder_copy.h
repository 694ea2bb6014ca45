// Encoders opened with the settings of one configured context.
#ifndef TORMEL_ENCODER_COPY_H
#define TORMEL_ENCODER_COPY_H

#include "ffmpeg_ptr.h"

namespace tormel {

// A new, unopened context for From's encoder with every setting of From:
// its options, the encoder's private options, size, pixel format, time
// base, rate, colours and flags. From must have been allocated for its
// encoder (avcodec_alloc_context3) and not be open. Null when out of memory.
CodecContextPtr CopyEncoderSettings(const AVCodecContext *From);

// Opens a copy of From's settings (CopyEncoderSettings), with Threads
// libavcodec threads when Threads > 0 (else From's own thread count) and a
// copy of Options (which may be null; it is only read). Returns the opened
// context, or null with *Status set to the failure. When Leftover is not
// null it receives the options the encoder did not take (the caller frees
// it with av_dict_free). Safe to call from several threads at once with the
// same From and Options as long as nobody changes them: the openings
// themselves take turns.
CodecContextPtr OpenEncoderCopy(const AVCodecContext *From, const AVDictionary *Options, int Threads, int *Status,
                                AVDictionary **Leftover = nullptr);

}  // namespace tormel

#endif
