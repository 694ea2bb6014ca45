#include "colour_choice.h"

#include "codec_config.h"
#include "failure.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

[[noreturn]] void Refuse(const std::string &Message) { throw Failure(TORMEL_E_OPTION, Message); }

// A colour system: a matrix the conversion can write, with the primaries
// and transfer that go with it. The first row holding a value is the one
// that value selects.
struct ColourSystem {
    enum AVColorSpace matrix;
    enum AVColorPrimaries primaries;
    enum AVColorTransferCharacteristic trc;
};

const ColourSystem Systems[] = {
    {AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709},
    {AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M},
    // PAL's primaries; its cameras and decoders use the BT.601 transfer.
    {AVCOL_SPC_BT470BG, AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M},
    {AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10},
    {AVCOL_SPC_SMPTE240M, AVCOL_PRI_SMPTE240M, AVCOL_TRC_SMPTE240M},
    {AVCOL_SPC_FCC, AVCOL_PRI_BT470M, AVCOL_TRC_GAMMA22},
};

const ColourSystem &Bt709() { return Systems[0]; }
const ColourSystem &Bt601() { return Systems[1]; }

const ColourSystem *SystemOfMatrix(enum AVColorSpace Matrix) {
    for (const ColourSystem &s : Systems)
        if (s.matrix == Matrix) return &s;
    return nullptr;
}

const ColourSystem *SystemOfPrimaries(enum AVColorPrimaries Primaries) {
    for (const ColourSystem &s : Systems)
        if (s.primaries == Primaries) return &s;
    return nullptr;
}

const ColourSystem *SystemOfTransfer(enum AVColorTransferCharacteristic Trc) {
    for (const ColourSystem &s : Systems)
        if (s.trc == Trc) return &s;
    return nullptr;
}

std::string Name(const char *Text) { return Text ? Text : "?"; }

// The matrices the conversion writes, by name, for a refusal.
std::string MatrixNames() {
    std::string names;
    for (const ColourSystem &s : Systems) names += (names.empty() ? "" : ", ") + Name(av_color_space_name(s.matrix));
    return names;
}

bool HasMatrix(enum AVPixelFormat Format) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    return desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// The range: as given, else limited; the JPEG-range formats hold full range
// only, and the encoder must take the range.
enum AVColorRange ChooseRange(const AVCodecContext *Ctx) {
    const enum AVColorRange made = ConvertedRange(Ctx->pix_fmt);
    const enum AVColorRange range = Ctx->color_range == AVCOL_RANGE_UNSPECIFIED ? made : Ctx->color_range;
    const std::string format = Name(av_get_pix_fmt_name(Ctx->pix_fmt));
    if (made == AVCOL_RANGE_JPEG && range != AVCOL_RANGE_JPEG)
        Refuse("color_range=" + Name(av_color_range_name(range)) + " cannot be carried by the pixel format " +
               format + ", which holds full range (pc) only");
    if (!EncoderTakesRange(Ctx, range))
        Refuse(std::string(Ctx->codec->name) + " refuses color_range=" + Name(av_color_range_name(range)) +
               " for " + format + (range == AVCOL_RANGE_MPEG ? " (JPEG is full range; strict=unofficial lets it)" : ""));
    return range;
}

// True when the file will say the range: the encoder writes it in its
// stream (or its format is full range by definition), or the container
// writes it beside the stream. Elsewhere players take limited range.
bool RangeCarried(const AVCodecContext *Ctx, const AVOutputFormat *Format) {
    switch (Ctx->codec_id) {
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_VP9:
        case AV_CODEC_ID_AV1:
        case AV_CODEC_ID_MJPEG:
            return true;
        default:
            break;
    }
    const std::string name = Format->name;
    for (const char *carrier : {"mp4", "mov", "ipod", "ismv", "matroska", "webm"})
        if (name == carrier) return true;
    return false;
}

// True when the file will say the matrix: the encoder writes it in its
// stream, or the container beside the stream. Without it FFmpeg and the
// readers built on it (OpenCV, PyAV, imageio) take BT.601 whatever the size.
bool MatrixCarried(const AVCodecContext *Ctx, const AVOutputFormat *Format) {
    return Ctx->codec_id != AV_CODEC_ID_MJPEG && RangeCarried(Ctx, Format);
}

}  // namespace

bool HdPicture(int Width, int Height) { return Width >= 1280 || Height > 576; }

void ChooseColours(AVCodecContext *Ctx, const AVOutputFormat *Format, bool ExportsDefaults) {
    if (!HasMatrix(Ctx->pix_fmt)) {
        // Nothing to convert with a matrix; a range other than the one
        // these pictures are written in would be a wrong tag.
        if (Ctx->color_range != AVCOL_RANGE_UNSPECIFIED && Ctx->color_range != ConvertedRange(Ctx->pix_fmt))
            Refuse("color_range=" + Name(av_color_range_name(Ctx->color_range)) + " cannot be carried by " +
                   Name(av_get_pix_fmt_name(Ctx->pix_fmt)) + ", which is written at full range");
        return;
    }
    if (ExportsDefaults) {
        Ctx->colorspace = AVCOL_SPC_SMPTE170M;
        Ctx->color_range = ConvertedRange(Ctx->pix_fmt);
        return;
    }
    if (Ctx->colorspace != AVCOL_SPC_UNSPECIFIED && !SystemOfMatrix(Ctx->colorspace))
        Refuse("colorspace=" + Name(av_color_space_name(Ctx->colorspace)) +
               " cannot be converted to from RGB; the conversion writes " + MatrixNames());
    // (unspecified is in no system)
    const ColourSystem *given = SystemOfMatrix(Ctx->colorspace);
    if (!given) given = SystemOfPrimaries(Ctx->color_primaries);
    if (!given) given = SystemOfTransfer(Ctx->color_trc);
    // Unasked, HD pictures are BT.709 where the file says so, which players
    // honour; where it cannot, BT.601, which readers then assume.
    const bool hd = HdPicture(Ctx->width, Ctx->height) && MatrixCarried(Ctx, Format);
    const ColourSystem &system = given ? *given : hd ? Bt709() : Bt601();
    if (Ctx->colorspace == AVCOL_SPC_UNSPECIFIED) Ctx->colorspace = system.matrix;
    if (Ctx->color_primaries == AVCOL_PRI_UNSPECIFIED) Ctx->color_primaries = system.primaries;
    if (Ctx->color_trc == AVCOL_TRC_UNSPECIFIED) Ctx->color_trc = system.trc;
    Ctx->color_range = ChooseRange(Ctx);
    if (Ctx->color_range == AVCOL_RANGE_JPEG && !RangeCarried(Ctx, Format))
        Refuse("color_range=pc (full range) is carried neither by " + std::string(Ctx->codec->name) +
               " nor by the " + Format->name +
               " container: players would show it as limited range (mp4, mov, mkv and webm carry it, as do "
               "H.264, HEVC, VP9 and AV1 streams)");
}

std::string ColoursNote(const AVCodecContext *Encoder) {
    if (!HasMatrix(Encoder->pix_fmt)) return "";
    return "colours: matrix " + Name(av_color_space_name(Encoder->colorspace)) + ", range " +
           Name(av_color_range_name(Encoder->color_range)) + ", primaries " +
           Name(av_color_primaries_name(Encoder->color_primaries)) + ", transfer " +
           Name(av_color_transfer_name(Encoder->color_trc));
}

ConvertedColours ConversionColours(const AVCodecContext *Encoder, bool ExportsDefaults) {
    ConvertedColours c;
    if (!HasMatrix(Encoder->pix_fmt)) return c;
    c.matrix = Encoder->colorspace;
    c.range = Encoder->color_range;
    c.exact = !ExportsDefaults;
    return c;
}

}  // namespace tormel
