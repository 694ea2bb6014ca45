// Rows of more than 8 bits per component for encoders that keep only 8:
// 16-bit rows reduced with rounding, and 32-bit float rows scaled into
// integers.
#ifndef TORMEL_DEEP_ROWS_H
#define TORMEL_DEEP_ROWS_H

#include <cstddef>
#include <cstdint>

#include "ffmpeg_ptr.h"
#include "pixel_layouts.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace tormel {

// Whether Format keeps more than 8 bits per component (yuv420p10le,
// gray16le, gbrp16le, ...): deep pictures go into it at their depth.
bool KeepsDeepPixels(enum AVPixelFormat Format);

// Whether Format is one of the 16-bit host-order layouts (GRAY16, RGB48,
// BGR48, RGBA64, BGRA64) that ReduceRow takes.
bool IsSixteenBit(enum AVPixelFormat Format);

// The 8-bit layout ReduceRow writes for Format: GRAY8 for grey, BGR24 for
// the others.
enum AVPixelFormat ReducedFormat(enum AVPixelFormat Format);

// Writes Width (> 0) pixels of the 16-bit Format read from From as
// ReducedFormat(Format) at To, each component v as v / 257 rounded to the
// nearest (alpha dropped), then the last pixel once more (libswscale's
// halved chroma reads the pixel after the last for odd widths). Reads
// exactly the row's Width pixels; From needs no alignment.
void ReduceRow(enum AVPixelFormat Format, const uint8_t *From, uint8_t *To, int Width);

// Writes Width pixels of Components (1, 3 or 4) floats read from From,
// red first, as integers at To: each value x as x * (2^Bits - 1) rounded to
// the nearest, values below 0 as 0, above 1 (and infinity) as the largest,
// NaN as 0. With Bits 16 the result is GRAY16 or RGB48 (host order, alpha
// dropped); with Bits 8 GRAY8 or BGR24. From needs no alignment.
void ScaleFloatRow(const uint8_t *From, int Components, uint8_t *To, int Width, int Bits);

// The format the converter reads pictures of Layout in, for an encoder's
// format that keeps more than 8 bits (Deep) or not: Layout's own format,
// and for floats the integers FloatRows scales them into (GRAY16 or RGB48
// when Deep, else GRAY8 or BGR24).
enum AVPixelFormat ConverterSource(const PixelLayout &Layout, bool Deep);

// Float pictures scaled into integer rows, one picture at a time, into a
// buffer kept for the next picture.
class FloatRows {
public:
    // Scales the Height rows of Layout (a float layout) at Top, Stride bytes
    // apart (negative for bottom-up rows), into 16-bit rows when Deep, else
    // 8-bit ones (see ScaleFloatRow). False when out of memory.
    bool Scale(const uint8_t *Top, ptrdiff_t Stride, const PixelLayout &Layout, int Width, int Height, bool Deep);

    // The rows of the last Scale: packed, top first, in format().
    const uint8_t *rows() const { return rows_.get(); }
    ptrdiff_t stride() const { return stride_; }
    enum AVPixelFormat format() const { return format_; }

private:
    BytesPtr rows_;
    size_t capacity_ = 0;
    ptrdiff_t stride_ = 0;
    enum AVPixelFormat format_ = AV_PIX_FMT_NONE;
};

}  // namespace tormel

#endif
