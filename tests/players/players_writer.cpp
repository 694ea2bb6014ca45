// Writes a video through the library's C interface for the player checks,
// and the same pictures as raw BGR24 for the ffmpeg command to encode.
//   players_writer OUT WIDTH HEIGHT RATE COUNT COMPRESSED(0|1) [RAW_OUT]
// RATE is a double as a host would pass it ("29.97", or "30000/1001" for
// that quotient computed in double). Exits 0 when every picture was accepted
// and the file finished.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tormel.h"
#include "tormel/bitmap.hpp"
#include "utf16.h"

using tormel_test::U16;

namespace {

// FFmpeg's AVERROR_EOF, which FFAddFrame returns for an accepted picture
// once the encoder reports its end.
const int32_t kEndOfStream = -541478725;

double ParseRate(const char *Text) {
    const char *slash = std::strchr(Text, '/');
    if (!slash) return std::strtod(Text, nullptr);
    return std::strtod(Text, nullptr) / std::strtod(slash + 1, nullptr);
}

// Picture n: a diagonal gradient with a bright square that moves one step
// per picture, so neighbouring pictures differ and a decoder must see each.
void Paint(tormel::Bitmap &B, int n) {
    const int32_t w = B.width(), h = B.height();
    const int32_t side = h / 4 > 2 ? h / 4 : 2;
    const int32_t sx = (n * 3) % (w - side + 1), sy = (n * 2) % (h - side + 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool in = x >= sx && x < sx + side && y >= sy && y < sy + side;
            const uint8_t g = static_cast<uint8_t>(16 + (x * 97 + y * 61 + n * 5) % 160);
            if (in)
                B.setPixel(x, y, 235, 235, 235);
            else
                B.setPixel(x, y, g, static_cast<uint8_t>(255 - g), static_cast<uint8_t>((g * 3) & 255));
        }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT RATE COUNT COMPRESSED [RAW_OUT]\n", argv[0]);
        return 2;
    }
    const int32_t w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const double rate = ParseRate(argv[4]);
    const int count = std::atoi(argv[5]);
    const bool compressed = std::atoi(argv[6]) != 0;
    FILE *raw = argc > 7 ? std::fopen(argv[7], "wb") : nullptr;
    if (argc > 7 && !raw) return 1;

    if (!FFwFileName(U16(argv[1]).c_str(), h, w, rate, compressed)) {
        std::fprintf(stderr, "FFwFileName refused %s\n", argv[1]);
        return 1;
    }
    tormel::Bitmap b(w, h);
    int failed = 0;
    for (int n = 0; n < count; ++n) {
        Paint(b, n);
        if (raw && std::fwrite(b.row(0), b.stride() * static_cast<size_t>(h), 1, raw) != 1) failed = 1;
        TBitmap view = b.view();
        const int32_t r = FFAddFrame(&view, n);
        if (r != -11 && r != kEndOfStream) {
            std::fprintf(stderr, "FFAddFrame(%d) = %d\n", n, r);
            failed = 1;
            break;
        }
    }
    FFWriteFile();
    if (raw && std::fclose(raw) != 0) failed = 1;
    return failed;
}
