#include "bgr_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORMEL_X86 1
#endif

namespace tormel {

bool ReorderedToBgr(enum AVPixelFormat Format) {
    return Format == AV_PIX_FMT_RGB24 || Format == AV_PIX_FMT_RGBA || Format == AV_PIX_FMT_BGRA;
}

namespace {

// Pixels X .. Width - 1, one at a time. Red is at byte 2 - Blue of a pixel.
void ReorderPixels(const uint8_t *From, uint8_t *To, int X, int Width, int Size, int Blue) {
    for (From += X * Size, To += X * 3; X < Width; ++X, From += Size, To += 3) {
        To[0] = From[Blue];
        To[1] = From[1];
        To[2] = From[2 - Blue];
    }
}

#ifdef TORMEL_X86
// Sixteen bytes at a time with SSSE3's byte shuffle, five RGB24 pixels or
// four 32-bit ones per step; returns the pixels done. A step loads 16 bytes
// and stores 16, of which the last (1 or 4) belong to the pixels after it.
// The steps stop while at least 6 pixels remain: every load lies within the
// row, and the pixels left to the caller write over those last bytes.
__attribute__((target("ssse3"))) int ReorderSsse3(const uint8_t *From, uint8_t *To, int Width, int Size,
                                                  int Blue) {
    const int step = Size == 3 ? 5 : 4;
    alignas(16) int8_t order[16];
    for (int i = 0; i < 16; ++i) order[i] = -1;  // zero: a byte of the next step
    for (int p = 0; p < step; ++p) {
        order[p * 3 + 0] = static_cast<int8_t>(p * Size + Blue);
        order[p * 3 + 1] = static_cast<int8_t>(p * Size + 1);
        order[p * 3 + 2] = static_cast<int8_t>(p * Size + 2 - Blue);
    }
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(order));
    int x = 0;
    for (; x + 6 <= Width; x += step) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From + x * Size));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(To + x * 3), _mm_shuffle_epi8(in, shuffle));
    }
    return x;
}

bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

void ReorderRow(enum AVPixelFormat Format, const uint8_t *From, uint8_t *To, int Width) {
    const int size = Format == AV_PIX_FMT_RGB24 ? 3 : 4;
    const int blue = Format == AV_PIX_FMT_BGRA ? 0 : 2;
    int x = 0;
#ifdef TORMEL_X86
    if (HaveSsse3()) x = ReorderSsse3(From, To, Width, size, blue);
#endif
    ReorderPixels(From, To, x, Width, size, blue);
    std::memcpy(To + Width * 3, To + (Width - 1) * 3, 3);
}

}  // namespace tormel
