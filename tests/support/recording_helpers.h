// Small helpers shared by the tests that drive the library.
#ifndef TORMEL_TESTS_RECORDING_HELPERS_H
#define TORMEL_TESTS_RECORDING_HELPERS_H

#include <cmath>
#include <cstdint>
#include <string>

#include "process_recording.h"
#include "tormel.h"
#include "tormel/bitmap.hpp"
#include "video_reader.h"
#include "utf16.h"

namespace tormel_test {

// Opens Path through FFwFileName (arguments in its order).
inline bool Open(const std::string &Path, int32_t Height, int32_t Width, double Rate, bool Compressed) {
    return FFwFileName(U16(Path).c_str(), Height, Width, Rate, Compressed);
}

// True when the process holds no recording (and so no FFmpeg handle of one).
inline bool AllHandlesNull() { return !tormel::ProcessRecorder(); }

// A moving picture: fine detail in brightness (so that a shifted row or
// a wrong picture shows), smooth colour (which YUV 4:2:0 keeps), different
// in each channel (so that swapped red and blue show).
inline void Paint(tormel::Bitmap &B, int N) {
    for (int32_t y = 0; y < B.height(); ++y)
        for (int32_t x = 0; x < B.width(); ++x) {
            const double grey = 45 * std::cos((y + N) / 2.5) + 35 * std::sin((x + 2 * N) / 4.0);
            B.setPixel(x, y, static_cast<uint8_t>(128 + grey + 35 * std::sin((x + N) / 20.0)),
                       static_cast<uint8_t>(128 + grey + 35 * std::cos(y / 16.0)),
                       static_cast<uint8_t>(128 + grey + 35 * std::sin((x + y + 3 * N) / 24.0)));
        }
}

// Draws picture number N into a bitmap.
using Painter = void (*)(tormel::Bitmap &B, int N);

// Records pictures First..First+Count-1 under their own numbers, each drawn
// by Draw into one bitmap; returns the number of calls that returned -11.
inline int AddPictures(int Count, int32_t Width, int32_t Height, int First = 0, Painter Draw = Paint) {
    tormel::Bitmap b(Width, Height);
    int accepted = 0;
    for (int n = First; n < First + Count; ++n) {
        Draw(b, n);
        TBitmap v = b.view();
        if (FFAddFrame(&v, n) == -11) ++accepted;
    }
    return accepted;
}

}  // namespace tormel_test

#endif
