/*
 * Picks a pixel format that keeps more than 8 bits per component and words the note about the
 * result. DeepPixelFormat reads the encoder's list up to twice: for lossless encoders it first
 * seeks the picture's own model at 16 bits, then for any encoder the shallowest deeper relative of
 * the format already chosen. DepthNote looks at the format the encoder context finally holds, so
 * it belongs after that choice.
 */
#include "deep_format.h"

#include "codec_config.h"
#include "deep_rows.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

bool HasAlpha(const AVPixFmtDescriptor *D) { return D->flags & AV_PIX_FMT_FLAG_ALPHA; }

// The same model as Model: components, subsampling, RGB or YUV, planes.
bool SameModel(const AVPixFmtDescriptor *D, const AVPixFmtDescriptor *Model) {
    // Depth and byte order are left out of the comparison: yuv420p matches yuv420p10le but not
    // yuv422p10le, whose log2_chroma_h is 0 instead of 1.
    const int kinds = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_FLOAT |
                      AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM;
    return D->nb_components == Model->nb_components && D->log2_chroma_w == Model->log2_chroma_w &&
           D->log2_chroma_h == Model->log2_chroma_h && (D->flags & kinds) == (Model->flags & kinds);
}

// The picture's own model at 16 bits: grey, or RGB without alpha.
bool OwnModelAt16(const AVPixFmtDescriptor *D, const PixelLayout &Layout) {
    if (D->comp[0].depth != 16 || HasAlpha(D) || (D->flags & AV_PIX_FMT_FLAG_FLOAT)) return false;
    return Layout.grey ? D->nb_components == 1 : D->nb_components == 3 && (D->flags & AV_PIX_FMT_FLAG_RGB);
}

bool Lossless(const AVCodec *Codec) {
    const AVCodecDescriptor *d = avcodec_descriptor_get(Codec->id);
    // Codecs that can work either way, such as H.264, carry both flags and do not count as
    // lossless here.
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

}  // namespace

enum AVPixelFormat DeepPixelFormat(const AVCodec *Codec, enum AVPixelFormat Chosen, const PixelLayout &Layout) {
    const enum AVPixelFormat *list = SupportedPixelFormats(Codec);
    const AVPixFmtDescriptor *model = av_pix_fmt_desc_get(Chosen);
    if (!IsDeep(Layout) || !list || !model || KeepsDeepPixels(Chosen)) return Chosen;
    // When no listed format fits, control falls through to the search by model below.
    if (Lossless(Codec))
        for (const enum AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p)
            if (OwnModelAt16(av_pix_fmt_desc_get(*p), Layout)) return *p;
    enum AVPixelFormat best = Chosen;
    // Zero means nothing found yet, in which case best is still Chosen.
    int bestDepth = 0;
    for (const enum AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(*p);
        if (!d || d->comp[0].depth <= 8 || !SameModel(d, model)) continue;
        // With yuv420p12le listed before yuv420p10le, 12 is taken first and then replaced by 10.
        // The strict comparison keeps the earlier entry when depths are equal.
        if (!bestDepth || d->comp[0].depth < bestDepth) {
            best = *p;
            bestDepth = d->comp[0].depth;
        }
    }
    return best;
}

std::string DepthNote(const PixelLayout &Layout, const AVCodecContext *Encoder, bool ChosenByOption) {
    if (!IsDeep(Layout)) return "";
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(Encoder->pix_fmt);
    const std::string format = d ? d->name : "?";
    const std::string pictures = std::string("pixels: ") + Layout.name + " pictures ";
    if (KeepsDeepPixels(Encoder->pix_fmt)) {
        return pictures + "kept at " + std::to_string(d->comp[0].depth) + " bits (" + format + ")";
    }
    // ConfigureEncoder leaves a format set by option alone, so the option is then given as the
    // reason.
    const std::string why = ChosenByOption ? "the option pixel_format=" + format + " has 8 bits"
                                           : std::string(Encoder->codec ? Encoder->codec->name : "the encoder") +
                                                 " takes no pixel format of more than 8 bits";
    return pictures + "reduced to 8 bits with rounding (" + format + "): " + why;
}

}  // namespace tormel
