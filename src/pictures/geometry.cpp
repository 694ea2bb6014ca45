// Fitting, the sizes encoders code, and padding by repeating the edges.
#include "geometry.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

std::string SizeText(int64_t W, int64_t H) { return std::to_string(W) + "x" + std::to_string(H); }

bool Named(const AVCodec *Codec, const char *const *Names) {
    for (; *Names; ++Names)
        if (std::strcmp(Codec->name, *Names) == 0) return true;
    return false;
}

// Encoders that code an odd size with subsampled chroma: the last chroma
// sample covers half a unit.
const char *const OddSubsampled[] = {"mjpeg", "ffv1", "mpeg4", "mpeg1video", "mpeg2video", "libvpx",
                                     "libvpx-vp9", "libaom-av1", "msmpeg4", "msmpeg4v2", "flv", nullptr};

// Encoders that take only even widths and heights, whatever the pixel format.
const char *const EvenOnly[] = {"libsvtav1", "wmv1", "wmv2", nullptr};

// Bytes of one sample of plane P: the widest step of its components.
int SampleBytes(const AVPixFmtDescriptor *Desc, int P) {
    int bytes = 0;
    for (int c = 0; c < Desc->nb_components; ++c)
        if (Desc->comp[c].plane == P) bytes = std::max(bytes, Desc->comp[c].step);
    return bytes;
}

// Whether plane P holds chroma (subsampled in a YUV format).
bool ChromaPlane(const AVPixFmtDescriptor *Desc, int P) {
    if (Desc->flags & AV_PIX_FMT_FLAG_RGB) return false;
    for (int c = 1; c < Desc->nb_components && c < 3; ++c)
        if (Desc->comp[c].plane == P && Desc->comp[0].plane != P) return true;
    return false;
}

}  // namespace

std::string FitSize(int64_t InWidth, int64_t InHeight, int64_t Width, int64_t Height, int32_t &OutWidth,
                    int32_t &OutHeight) {
    if (InWidth <= 0 || InHeight <= 0) return "the pictures' size " + SizeText(InWidth, InHeight) + " is not positive";
    if (Width < 1 || Width > kLargestSide || Height < 0 || Height > kLargestSide)
        return "the size " + (Height ? SizeText(Width, Height) : std::to_string(Width)) + " is outside 1 to " +
               std::to_string(kLargestSide);
    if (Height == 0) {
        // The nearest even height for the aspect, at least 2. Both factors
        // are below 2^31, so the products fit in 64 bits.
        const int64_t halves = (Width * InHeight + InWidth) / (2 * InWidth);
        Height = halves < 1 ? 2 : 2 * halves;
        if (Height > kLargestSide)
            return "the width " + std::to_string(Width) + " gives a height of " + std::to_string(Height) +
                   " for pictures of " + SizeText(InWidth, InHeight) + ", above " + std::to_string(kLargestSide);
    }
    OutWidth = static_cast<int32_t>(Width);
    OutHeight = static_cast<int32_t>(Height);
    return "";
}

FitArea FitInto(int64_t InWidth, int64_t InHeight, int64_t Width, int64_t Height, int64_t UnitX, int64_t UnitY) {
    int64_t w = Width, h = Height;
    if (InWidth * Height > InHeight * Width)
        h = (InHeight * Width + InWidth / 2) / InWidth;  // wider than the frame: full width, bars above and below
    else
        w = (InWidth * Height + InHeight / 2) / InHeight;  // full height, bars left and right
    const auto round = [](int64_t V, int64_t Unit, int64_t Most) {
        return std::clamp((V + Unit / 2) / Unit * Unit, std::min(Unit, Most), Most);
    };
    FitArea a;
    a.width = static_cast<int32_t>(round(w, UnitX, Width));
    a.height = static_cast<int32_t>(round(h, UnitY, Height));
    a.x = static_cast<int32_t>((Width - a.width) / 2 / UnitX * UnitX);
    a.y = static_cast<int32_t>((Height - a.height) / 2 / UnitY * UnitY);
    return a;
}

EvenNeed EvenSidesNeeded(const AVCodec *Codec, enum AVPixelFormat Format) {
    EvenNeed need;
    if (Named(Codec, EvenOnly)) {
        need.width = need.height = true;
        return need;
    }
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    if (!desc || Named(Codec, OddSubsampled)) return need;
    need.width = desc->log2_chroma_w > 0;
    need.height = desc->log2_chroma_h > 0;
    return need;
}

bool CanRepeatEdges(enum AVPixelFormat Format) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL));
}

void RepeatEdges(AVFrame *Picture, int Width, int Height) {
    const enum AVPixelFormat format = static_cast<enum AVPixelFormat>(Picture->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        const bool chroma = ChromaPlane(desc, p);
        const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
        const int w = AV_CEIL_RSHIFT(Width, sx), h = AV_CEIL_RSHIFT(Height, sy);
        const int allW = AV_CEIL_RSHIFT(Picture->width, sx), allH = AV_CEIL_RSHIFT(Picture->height, sy);
        const int bytes = SampleBytes(desc, p);
        uint8_t *data = Picture->data[p];
        const ptrdiff_t stride = Picture->linesize[p];
        for (int y = 0; y < h && allW > w; ++y) {
            uint8_t *row = data + y * stride;
            for (int x = w; x < allW; ++x) std::memcpy(row + x * bytes, row + (w - 1) * bytes, bytes);
        }
        for (int y = h; y < allH; ++y)
            std::memcpy(data + y * stride, data + (h - 1) * stride, static_cast<size_t>(allW) * bytes);
    }
}

}  // namespace tormel
