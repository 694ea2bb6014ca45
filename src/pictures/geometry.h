// The geometry of a recording's pictures: the size option's fitting, where a
// scaled picture lies, which sizes an encoder codes, and the padding of a
// picture to the size it is coded at.
#ifndef TORMEL_GEOMETRY_H
#define TORMEL_GEOMETRY_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tormel {

// The largest width or height of an encoded picture the library takes.
constexpr int32_t kLargestSide = 65536;

// The size that size=Width (Height 0) or size=WidthxHeight gives for
// pictures of InWidth x InHeight: WidthxHeight as given, or Width with the
// height that keeps the pictures' aspect, the nearest even number (at least
// 2). Returns "" or why there is no such size (a side out of 1 ..
// kLargestSide, a height above it for the aspect).
std::string FitSize(int64_t InWidth, int64_t InHeight, int64_t Width, int64_t Height, int32_t &OutWidth,
                    int32_t &OutHeight);

// Where a picture of InWidth x InHeight lies when scaled into Width x Height
// with its aspect kept and centred: its sides rounded to the nearest whole
// unit (UnitX, UnitY: 1, or the chroma's 2 for 4:2:0), its corner on a whole
// unit. All sizes positive.
struct FitArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
FitArea FitInto(int64_t InWidth, int64_t InHeight, int64_t Width, int64_t Height, int64_t UnitX = 1,
                int64_t UnitY = 1);

// Whether Codec needs an even width and an even height for pictures in
// Format: where the chroma is subsampled across (or down), unless the
// encoder codes the half chroma unit of an odd size (MJPEG, FFV1, MPEG-4,
// VP8, VP9, AV1, ...); always for the few that take only even widths.
struct EvenNeed {
    bool width = false, height = false;
};
EvenNeed EvenSidesNeeded(const AVCodec *Codec, enum AVPixelFormat Format);

// Whether RepeatEdges can pad pictures in Format (a format of whole bytes per
// sample).
bool CanRepeatEdges(enum AVPixelFormat Format);

// Fills the columns right of Width and the rows below Height of Picture
// (larger than Width x Height) with copies of its last column and row, in
// every plane at that plane's subsampling.
void RepeatEdges(AVFrame *Picture, int Width, int Height);

}  // namespace tormel

#endif
