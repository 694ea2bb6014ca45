/*
 * Turns deep pixel rows into integers: 16-bit components are reduced to 8 bits, and 32-bit floats
 * are clipped and scaled to 8 or 16. The row functions keep no state; FloatRows::Scale runs
 * ScaleFloatRow over a whole picture into a buffer it owns and reuses. ConverterSource names the
 * format of that buffer, so its answer has to match the component order ScaleFloatRow writes. The
 * next Scale overwrites or replaces the rows.
 */
#include "deep_rows.h"

#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

inline uint16_t Load16(const uint8_t *P) {
    uint16_t v;
    std::memcpy(&v, P, 2);
    return v;
}

inline float LoadFloat(const uint8_t *P) {
    float v;
    std::memcpy(&v, P, 4);
    return v;
}

// v / 257 rounded: exact for every 16-bit v (257 is odd, so no value lies
// half-way).
inline uint8_t Round8(uint32_t V) { return static_cast<uint8_t>((V * 255 + 32895) >> 16); }

// x * Most rounded, clipped to 0 .. Most; NaN gives 0. The product is exact
// in double for a float times a 16-bit number.
inline uint32_t ScaleFloat(float X, double Most) {
    // NaN fails X > 0 and so lands on 0. Clipping comes before the cast because converting an
    // out-of-range double to an integer is undefined.
    const float clipped = X > 0.0f ? (X < 1.0f ? X : 1.0f) : 0.0f;
    // Adding 0.5 makes the truncating cast round: 0.5 with Most 255 gives 127.5 + 0.5 = 128.
    return static_cast<uint32_t>(static_cast<double>(clipped) * Most + 0.5);
}

// Where red, green and blue are among the components of a 16-bit colour
// layout, and how many components a pixel has.
struct Order {
    int red, green, blue, size;
};

// A format not named here gets the RGB48 order, so GRAY16 must be handled before the call, as
// ReduceRow does.
Order OrderOf(enum AVPixelFormat Format) {
    if (Format == AV_PIX_FMT_BGR48) return {2, 1, 0, 3};
    if (Format == AV_PIX_FMT_RGBA64) return {0, 1, 2, 4};
    if (Format == AV_PIX_FMT_BGRA64) return {2, 1, 0, 4};
    return {0, 1, 2, 3};  // RGB48
}

}  // namespace

bool KeepsDeepPixels(enum AVPixelFormat Format) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    return desc && desc->comp[0].depth > 8;
}

bool IsSixteenBit(enum AVPixelFormat Format) {
    return Format == AV_PIX_FMT_GRAY16 || Format == AV_PIX_FMT_RGB48 || Format == AV_PIX_FMT_BGR48 ||
           Format == AV_PIX_FMT_RGBA64 || Format == AV_PIX_FMT_BGRA64;
}

enum AVPixelFormat ReducedFormat(enum AVPixelFormat Format) {
    return Format == AV_PIX_FMT_GRAY16 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
}

void ReduceRow(enum AVPixelFormat Format, const uint8_t *From, uint8_t *To, int Width) {
    if (Format == AV_PIX_FMT_GRAY16) {
        for (int x = 0; x < Width; ++x) To[x] = Round8(Load16(From + 2 * x));
        // To therefore needs room for Width + 1 pixels, and a Width of 0 would read before the
        // row.
        To[Width] = To[Width - 1];
        return;
    }
    const Order o = OrderOf(Format);
    for (int x = 0; x < Width; ++x) {
        const uint8_t *p = From + static_cast<ptrdiff_t>(x) * o.size * 2;
        To[3 * x + 0] = Round8(Load16(p + 2 * o.blue));
        To[3 * x + 1] = Round8(Load16(p + 2 * o.green));
        To[3 * x + 2] = Round8(Load16(p + 2 * o.red));
    }
    std::memcpy(To + 3 * Width, To + 3 * (Width - 1), 3);
}

void ScaleFloatRow(const uint8_t *From, int Components, uint8_t *To, int Width, int Bits) {
    const size_t pixel = static_cast<size_t>(Components) * 4;
    if (Bits == 16) {
        const double most = 65535.0;
        const int out = Components == 1 ? 1 : 3;
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < out; ++c) {
                const uint16_t v = static_cast<uint16_t>(ScaleFloat(LoadFloat(From + x * pixel + 4 * c), most));
                std::memcpy(To + (static_cast<size_t>(x) * out + c) * 2, &v, 2);
            }
        return;
    }
    const double most = 255.0;
    if (Components == 1) {
        for (int x = 0; x < Width; ++x) To[x] = static_cast<uint8_t>(ScaleFloat(LoadFloat(From + x * pixel), most));
        return;
    }
    for (int x = 0; x < Width; ++x)
        for (int c = 0; c < 3; ++c)  // red first in, blue first out
            To[3 * x + 2 - c] = static_cast<uint8_t>(ScaleFloat(LoadFloat(From + x * pixel + 4 * c), most));
}

enum AVPixelFormat ConverterSource(const PixelLayout &Layout, bool Deep) {
    // For deep floats Layout.format must already name the integer format that ScaleFloatRow
    // writes.
    if (Layout.bits != 32 || Deep) return Layout.format;
    return Layout.grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
}

bool FloatRows::Scale(const uint8_t *Top, ptrdiff_t Stride, const PixelLayout &Layout, int Width, int Height,
                      bool Deep) {
    const int components = Layout.bytes / 4;
    // Alpha is read past but not stored: a 16-byte RGBA float pixel becomes 6 bytes when Deep,
    // else 3.
    const int bytes = (components == 1 ? 1 : 3) * (Deep ? 2 : 1);
    size_t rowBytes, total;
    // Checked before any member changes, so this failure leaves the previous rows usable.
    if (__builtin_mul_overflow(static_cast<size_t>(Width), static_cast<size_t>(bytes), &rowBytes) ||
        __builtin_mul_overflow(rowBytes, static_cast<size_t>(Height), &total) || rowBytes > PTRDIFF_MAX)
        return false;
    if (total > capacity_) {
        rows_.reset(static_cast<uint8_t *>(av_malloc(total)));
        // Zero capacity after a failed allocation makes a later Scale allocate again instead of
        // writing through null.
        capacity_ = rows_ ? total : 0;
        if (!rows_) return false;
    }
    stride_ = static_cast<ptrdiff_t>(rowBytes);
    format_ = ConverterSource(Layout, Deep);
    // Only the source can run bottom-up; r * Stride then steps back from Top while the output
    // still fills downwards.
    for (int r = 0; r < Height; ++r)
        ScaleFloatRow(Top + r * Stride, components, rows_.get() + r * stride_, Width, Deep ? 16 : 8);
    return true;
}

}  // namespace tormel
