// The pixel layouts of tormel_write: their names, sizes and how the
// converter reads them.
#ifndef TORMEL_PIXEL_LAYOUTS_H
#define TORMEL_PIXEL_LAYOUTS_H

#include <string>

#include "tormel/recorder.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace tormel {

struct PixelLayout {
    tormel_pixel_format code;
    const char *name;           // as the option layout= takes it: "rgb24", "gray16", "rgbf32", ...
    int bytes;                  // per pixel
    int bits;                   // per component: 8, 16, or 32 for floats
    bool grey;
    // The format libswscale reads it as; for floats the integer layout
    // they are scaled into first (FloatRows), at 16 bits.
    enum AVPixelFormat format;
};

// The layout of a host's value (any int); null for a value that is none.
const PixelLayout *LayoutOf(int Code);

// The layout of a name of the option layout=; null for an unknown name.
const PixelLayout *LayoutNamed(const std::string &Name);

// Every name, "bgr24, rgb24, ...", for messages.
std::string LayoutNames();

// Whether pictures of Layout hold more than 8 bits per component.
inline bool IsDeep(const PixelLayout &Layout) { return Layout.bits > 8; }

}  // namespace tormel

#endif
