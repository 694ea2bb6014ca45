/*
 * Describes pixel layouts through one constant table, searched by code or by name and listed for
 * messages. Both searches return a pointer into the table, or null, so callers never free it. A
 * new row serves all three functions.
 */
#include "pixel_layouts.h"

namespace tormel {

namespace {

// Bytes are components times bits / 8: rgba64 has 4 x 16 / 8 = 8. The float rows give the 16-bit
// format, so rgbaf32's 16 bytes are no measure of RGB48's 6.
const PixelLayout kLayouts[] = {
    {TORMEL_BGR24, "bgr24", 3, 8, false, AV_PIX_FMT_BGR24},
    {TORMEL_RGB24, "rgb24", 3, 8, false, AV_PIX_FMT_RGB24},
    {TORMEL_BGRA, "bgra", 4, 8, false, AV_PIX_FMT_BGRA},
    {TORMEL_RGBA, "rgba", 4, 8, false, AV_PIX_FMT_RGBA},
    {TORMEL_GRAY8, "gray", 1, 8, true, AV_PIX_FMT_GRAY8},
    {TORMEL_GRAY16, "gray16", 2, 16, true, AV_PIX_FMT_GRAY16},
    {TORMEL_RGB48, "rgb48", 6, 16, false, AV_PIX_FMT_RGB48},
    {TORMEL_BGR48, "bgr48", 6, 16, false, AV_PIX_FMT_BGR48},
    {TORMEL_RGBA64, "rgba64", 8, 16, false, AV_PIX_FMT_RGBA64},
    {TORMEL_BGRA64, "bgra64", 8, 16, false, AV_PIX_FMT_BGRA64},
    {TORMEL_GRAYF32, "grayf32", 4, 32, true, AV_PIX_FMT_GRAY16},
    {TORMEL_RGBF32, "rgbf32", 12, 32, false, AV_PIX_FMT_RGB48},
    {TORMEL_RGBAF32, "rgbaf32", 16, 32, false, AV_PIX_FMT_RGB48},
};

}  // namespace

const PixelLayout *LayoutOf(int Code) {
    for (const PixelLayout &l : kLayouts)
        if (l.code == Code) return &l;
    return nullptr;
}

const PixelLayout *LayoutNamed(const std::string &Name) {
    for (const PixelLayout &l : kLayouts)
        if (Name == l.name) return &l;
    return nullptr;
}

std::string LayoutNames() {
    std::string names;
    for (const PixelLayout &l : kLayouts) names += (names.empty() ? "" : ", ") + std::string(l.name);
    return names;
}

}  // namespace tormel
