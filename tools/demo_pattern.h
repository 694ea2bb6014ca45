// The built-in animated test pattern of `tormel demo`.
#ifndef TORMEL_CLI_DEMO_PATTERN_H
#define TORMEL_CLI_DEMO_PATTERN_H

#include <cstdint>

#include "tormel/bitmap.hpp"

namespace tormel_cli {

// Draws picture Number of the animation at Rate pictures per second into
// Picture (24 bits, any size): a gradient moving to the right, a white
// square bouncing off the edges, and Number written in the top left corner.
void DrawDemoPicture(tormel::Bitmap &Picture, int32_t Number, double Rate);

}  // namespace tormel_cli

#endif
