// Bringing pictures to the video's size.
#ifndef TORMEL_CLI_PICTURE_FIT_H
#define TORMEL_CLI_PICTURE_FIT_H

#include <cstdint>

#include "bgr_scaler.h"
#include "tormel/bitmap.hpp"

namespace tormel_cli {

// The area a picture of InWidth x InHeight takes when scaled to fit Width x
// Height with its aspect kept, centred: the library's (tormel_fit_area).
// All sizes positive.
struct FitArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
FitArea FitInto(int32_t InWidth, int32_t InHeight, int32_t Width, int32_t Height);

// Scales 24-bit pictures into a picture of a given size, aspect kept,
// centred, the rest black.
class PictureFitter {
public:
    // False when libswscale refuses the sizes; Out is then unchanged.
    bool Fit(const tormel::Bitmap &In, int32_t Width, int32_t Height, tormel::Bitmap &Out);

private:
    BgrScaler scaler_;
};

}  // namespace tormel_cli

#endif
