// Grey host pictures and the ways of recording of the fault matrix and
// endurance tests (header only).
#ifndef TORMEL_TESTS_HOST_PICTURES_H
#define TORMEL_TESTS_HOST_PICTURES_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "tormel.h"
#include "tormel/bitmap.hpp"
#include "recording_helpers.h"
#include "video_reader.h"

namespace tormel_test {

// A way of recording: the container and encoder an extension selects, or the
// uncompressed AVI.
struct Mode {
    const char *name;
    const char *ext;
    bool compressed;
};

// Printed by GoogleTest in a failing case's parameters.
inline void PrintTo(const Mode &R, std::ostream *Os) { *Os << R.name; }

// Raw AVI (exact pictures, an index per picture), MP4 with the encoder that
// holds pictures back, and MPEG program stream (no index).
inline const Mode kModes[] = {{"avi_raw", ".avi", false}, {"mp4", ".mp4", true}, {"mpg", ".mpg", true}};

// The grey level of picture n: neighbours differ by far more than any
// encoder's error, so a decoded picture tells which one it was.
inline uint8_t Level(int n) { return static_cast<uint8_t>(16 + (n * 67) % 224); }

// Paints B flat grey, of level Level(n).
inline void PaintGrey(tormel::Bitmap &B, int n) {
    for (int32_t y = 0; y < B.height(); ++y)
        for (int32_t x = 0; x < B.width(); ++x) B.setPixel(x, y, Level(n), Level(n), Level(n));
}

// A flat grey picture of level Level(n).
inline tormel::Bitmap GreyPicture(int32_t Width, int32_t Height, int n) {
    tormel::Bitmap b(Width, Height);
    PaintGrey(b, n);
    return b;
}

// Mean of a decoded BGR24 picture.
inline double MeanLevel(const DecodedPicture &P) {
    if (P.bgr.empty()) return -1.0;
    double sum = 0.0;
    for (uint8_t v : P.bgr) sum += v;
    return sum / static_cast<double>(P.bgr.size());
}

// Records grey picture n with frame number FrameCount.
inline int32_t AddGrey(int32_t Width, int32_t Height, int n, int32_t FrameCount) {
    tormel::Bitmap b = GreyPicture(Width, Height, n);
    TBitmap view = b.view();
    return FFAddFrame(&view, FrameCount);
}


}  // namespace tormel_test

#endif
