// What an encoder accepts, read the way the installed libavcodec offers it.
#ifndef TORMEL_CODEC_CONFIG_H
#define TORMEL_CODEC_CONFIG_H

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tormel {

// The encoder's list of frame rates, ending at {0, 0}; null when any rate goes.
const AVRational *SupportedFramerates(const AVCodec *Codec);

// The encoder's list of pixel formats, ending at AV_PIX_FMT_NONE; null when unknown.
const enum AVPixelFormat *SupportedPixelFormats(const AVCodec *Codec);

// True when the encoder's list of pixel formats holds Format (false when it
// gives no list).
bool EncoderTakes(const AVCodec *Codec, enum AVPixelFormat Format);

// True when the encoder, with the settings of Ctx (its pixel format and
// strictness), takes pictures of colour range Range.
bool EncoderTakesRange(const AVCodecContext *Ctx, enum AVColorRange Range);

}  // namespace tormel

#endif
