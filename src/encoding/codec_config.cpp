/*
 * Tells which frame rates, pixel formats and colour ranges an encoder accepts. The libavcodec
 * version decides at compile time whether the answers come from the query call or from the codec's
 * fields. The lists belong to libavcodec and must not be freed. Without a list EncoderTakes says
 * no, so callers that treat this as "anything goes" must test the list themselves.
 */
#include "codec_config.h"

namespace tormel {

// libavcodec 61.13 (FFmpeg 7.1) replaced the public lists of AVCodec by
// avcodec_get_supported_config; older versions only have the fields.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
static const void *SupportedConfig(const AVCodec *Codec, enum AVCodecConfig Config) {
    const void *list = nullptr;
    int count = 0;
    // A failed query and an unrestricted encoder both give null. The count is dropped because
    // callers stop at the list's end mark.
    if (!Codec || avcodec_get_supported_config(nullptr, Codec, Config, 0, &list, &count) < 0) return nullptr;
    return list;
}

const AVRational *SupportedFramerates(const AVCodec *Codec) {
    return static_cast<const AVRational *>(SupportedConfig(Codec, AV_CODEC_CONFIG_FRAME_RATE));
}

const enum AVPixelFormat *SupportedPixelFormats(const AVCodec *Codec) {
    return static_cast<const enum AVPixelFormat *>(SupportedConfig(Codec, AV_CODEC_CONFIG_PIX_FORMAT));
}

bool EncoderTakesRange(const AVCodecContext *Ctx, enum AVColorRange Range) {
    const void *list = nullptr;
    int count = 0;
    // With no list, or no answer, no restriction is known and the range passes.
    if (avcodec_get_supported_config(Ctx, Ctx->codec, AV_CODEC_CONFIG_COLOR_RANGE, 0, &list, &count) < 0 || !list)
        return true;
    const enum AVColorRange *ranges = static_cast<const enum AVColorRange *>(list);
    for (int i = 0; i < count; ++i)
        if (ranges[i] == Range) return true;
    return false;
}
#else
const AVRational *SupportedFramerates(const AVCodec *Codec) { return Codec ? Codec->supported_framerates : nullptr; }

const enum AVPixelFormat *SupportedPixelFormats(const AVCodec *Codec) { return Codec ? Codec->pix_fmts : nullptr; }

bool EncoderTakesRange(const AVCodecContext *Ctx, enum AVColorRange Range) {
    // Only the JPEG encoders check the range: limited range is
    // non-standard to them.
    const bool jpeg = Ctx->codec_id == AV_CODEC_ID_MJPEG || Ctx->codec_id == AV_CODEC_ID_LJPEG ||
                      Ctx->codec_id == AV_CODEC_ID_AMV;
    // Limited range with MJPEG gives false at strictness 0 and true at -1, the value of
    // FF_COMPLIANCE_UNOFFICIAL.
    return !jpeg || Range == AVCOL_RANGE_JPEG || Ctx->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL;
}
#endif

bool EncoderTakes(const AVCodec *Codec, enum AVPixelFormat Format) {
    const enum AVPixelFormat *list = SupportedPixelFormats(Codec);
    for (const enum AVPixelFormat *p = list; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == Format) return true;
    return false;
}

}  // namespace tormel
