// The size every picture of a video is brought to, and how one picture is
// brought to it.
#ifndef TORMEL_CLI_VIDEO_SHAPE_H
#define TORMEL_CLI_VIDEO_SHAPE_H

#include <cstdint>

#include "picture_fit.h"
#include "tormel/bitmap.hpp"

namespace tormel_cli {

struct VideoShape {
    int32_t width = 0, height = 0;  // the pictures' size given to the library (an odd one it pads)
};

// What ShapePicture did to a picture.
enum class Shaping {
    Kept,    // already of the video's size
    Fitted,  // of another size: scaled to fit, aspect kept, the rest black
    Failed   // of another size, and libswscale refused to scale it
};

// Brings the 24-bit Picture to S's size with Fitter: a picture of another
// size is fitted.
// Picture is unchanged when it fails.
Shaping ShapePicture(const VideoShape &S, PictureFitter &Fitter, tormel::Bitmap &Picture);

}  // namespace tormel_cli

#endif
