// Writes a video through the recorder interface with the pictures' own
// times or size, for the players' checks of irregular times and odd sizes.
//   timed_writer OUT WIDTH HEIGHT OPTIONS TIME...
// OPTIONS as for tormel_open (time_base=1/1000, codec=mjpeg, ...); each TIME
// is a picture's number, in the unit of time_base when given.
// Prints the encoded size ("WIDTHxHEIGHT") and exits 0 when every picture
// was accepted and the file finished.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tormel/recorder.h"

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT OPTIONS TIME...\n", argv[0]);
        return 2;
    }
    const int32_t w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    tormel_recorder *r = nullptr;
    if (tormel_open(&r, argv[1], w, h, 30, 1, argv[4]) != TORMEL_OK) {
        std::fprintf(stderr, "tormel_open: %s\n", tormel_last_error());
        return 1;
    }
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    int failed = 0;
    for (int i = 5; i < argc && !failed; ++i) {
        // A gradient with a bright square that moves, so that each picture differs.
        const int n = i - 5, side = h / 4 > 2 ? h / 4 : 2, sx = (n * 3) % (w - side + 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t *p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
                const bool in = x >= sx && x < sx + side && y < side;
                p[0] = in ? 235 : static_cast<uint8_t>(16 + (x * 97 + y * 61) % 160);
                p[1] = in ? 235 : static_cast<uint8_t>(200 - y);
                p[2] = in ? 235 : 90;
            }
        const int64_t t = std::atoll(argv[i]);
        if (tormel_write(r, bgr.data(), w * 3, TORMEL_BGR24, w, h, t) != TORMEL_OK) {
            std::fprintf(stderr, "tormel_write(%s): %s\n", argv[i], tormel_last_error());
            failed = 1;
        }
    }
    tormel_info info;
    if (tormel_get_info(r, &info) == TORMEL_OK) std::printf("%dx%d\n", info.width, info.height);
    if (tormel_finish(r) != TORMEL_OK) {
        std::fprintf(stderr, "tormel_finish: %s\n", tormel_last_error());
        failed = 1;
    }
    tormel_free(r);
    return failed;
}
