/*
 * Looks up the frame rates and pixel formats an encoder lists, through whichever interface the
 * libavcodec at build time offers. A null codec yields a null list in both variants, and
 * EncoderTakes searches the pixel formats on top of that.
 */
#include "codec_config.h"

namespace tormel {

// libavcodec 61.13 (FFmpeg 7.1) replaced the public lists of AVCodec by
// avcodec_get_supported_config; older versions only have the fields.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
static const void *SupportedConfig(const AVCodec *Codec, enum AVCodecConfig Config) {
    const void *list = nullptr;
    int count = 0;
    // Success can still leave list null: libavcodec does so when it knows no restriction.
    if (!Codec || avcodec_get_supported_config(nullptr, Codec, Config, 0, &list, &count) < 0) return nullptr;
    return list;
}

const AVRational *SupportedFramerates(const AVCodec *Codec) {
    return static_cast<const AVRational *>(SupportedConfig(Codec, AV_CODEC_CONFIG_FRAME_RATE));
}

const enum AVPixelFormat *SupportedPixelFormats(const AVCodec *Codec) {
    return static_cast<const enum AVPixelFormat *>(SupportedConfig(Codec, AV_CODEC_CONFIG_PIX_FORMAT));
}
#else
const AVRational *SupportedFramerates(const AVCodec *Codec) { return Codec ? Codec->supported_framerates : nullptr; }

const enum AVPixelFormat *SupportedPixelFormats(const AVCodec *Codec) { return Codec ? Codec->pix_fmts : nullptr; }
#endif

// A null list gives false, so an encoder that names no formats counts as taking none.
bool EncoderTakes(const AVCodec *Codec, enum AVPixelFormat Format) {
    const enum AVPixelFormat *list = SupportedPixelFormats(Codec);
    for (const enum AVPixelFormat *p = list; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == Format) return true;
    return false;
}

}  // namespace tormel
