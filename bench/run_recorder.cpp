// A recording through the recorder interface, pictures from memory in one
// of its layouts.
#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace bench {

// Times a recording through the recorder handle: open, write each picture from the canvas, finish,
// free. The pictures are drawn in the layout that Format names before the clock starts. After each
// write it also asks how far the recorder lags behind.
Measure RecordWithRecorder(const Workload &W, const std::string &Path, tormel_pixel_format Format,
                           const std::string &Options) {
    // Must match Format, since it sets the distance between pixels on the canvas.
    const int bytes = Format == TORMEL_BGRA || Format == TORMEL_RGBA ? 4 : 3;
    MovingPictures pictures(W.width, W.height, bytes, Format == TORMEL_RGB24 || Format == TORMEL_RGBA,
                            W.smooth);
    Measure m;
    const double t0 = Now();
    tormel_recorder *r = nullptr;
    if (tormel_open_fps(&r, Path.c_str(), W.width, W.height, W.rate, Options.c_str()) != TORMEL_OK) {
        std::fprintf(stderr, "tormel_bench: %s\n", tormel_last_error());
        std::exit(1);
    }
    for (int n = 0; n < W.pictures; ++n) {
        pictures.Select(n);
        // Hands over the first row and the stride; the stride is larger than a row because the
        // canvas is wider than the window.
        if (tormel_write(r, pictures.Row(0), static_cast<ptrdiff_t>(pictures.Stride()), Format, W.width, W.height,
                         n) != TORMEL_OK) {
            std::fprintf(stderr, "tormel_bench: picture %d: %s\n", n, tormel_last_error());
            std::exit(1);
        }
        // Keeps the largest backlog seen: 40 pictures accepted and 33 written make 7 in flight.
        tormel_info info;
        if (tormel_get_info(r, &info) == TORMEL_OK && info.pictures - info.written > m.inFlight)
            m.inFlight = info.pictures - info.written;
    }
    if (tormel_finish(r) != TORMEL_OK) {
        std::fprintf(stderr, "tormel_bench: %s\n", tormel_last_error());
        std::exit(1);
    }
    tormel_free(r);
    m.seconds = Now() - t0;
    m.bytes = FileSize(Path);
    return m;
}

}  // namespace bench
