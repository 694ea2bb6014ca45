// How much fine detail a picture has, as a cheap guess at how hard it is
// to encode before any encoder has seen it.
#ifndef TORMEL_PICTURE_ROUGHNESS_H
#define TORMEL_PICTURE_ROUGHNESS_H

extern "C" {
#include <libavutil/frame.h>
}

namespace tormel {

// The mean, over every fourth row of Frame's luma, of the second
// differences |2c - l - r| + |2c - u - d| of each inner pixel: a gradient
// or a soft shape has none (about 0.3 to 0.8 from the rounding alone),
// grain, texture and edges have much (camera photos 12 to 28, a test
// pattern 4). Frame is only read. Returns -1 for a picture whose luma is
// not 8-bit samples side by side in its first plane (RGB, deep or packed
// formats), or smaller than 3x3.
double LumaRoughness(const AVFrame *Frame);

}  // namespace tormel

#endif
