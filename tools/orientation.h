// Turning and mirroring pictures as a display matrix says.
#ifndef TORMEL_CLI_ORIENTATION_H
#define TORMEL_CLI_ORIENTATION_H

#include <cstdint>

#include "tormel/bitmap.hpp"

namespace tormel_cli {

// One of the eight turns and mirror images of a picture by quarter turns,
// as a map from a stored pixel (x, y) to its place when shown:
//   x' = xx * x + xy * y (+ width - 1 or height - 1 when that is negative)
//   y' = yx * x + yy * y (+ the same)
// Each coefficient is -1, 0 or 1; the identity is {1, 0, 0, 1}.
struct Orientation {
    int xx = 1, xy = 0, yx = 0, yy = 1;
    bool identity() const { return xx == 1 && xy == 0 && yx == 0 && yy == 1; }
    bool swapsSides() const { return xx == 0; }
};

// The orientation of an FFmpeg display matrix (libavutil/display.h: nine
// 16.16 and 2.30 fixed-point numbers, the way to show the decoded picture).
// A matrix that is not a quarter turn, with or without a mirror image,
// gives the identity.
Orientation OrientationOf(const int32_t Matrix[9]);

// The 24-bit picture In as shown: its sides swapped when the orientation
// turns it by a quarter.
tormel::Bitmap Orient(const tormel::Bitmap &In, Orientation O);

}  // namespace tormel_cli

#endif
