/// \file
/// tormel/bitmap.hpp - a ready host picture for C++ hosts (header only).
///
/// An in-memory picture of 24 or 32 bits per pixel, rows top first, each row
/// Width * BitsPerPixel / 8 bytes with no padding, pixels in blue, green, red
/// (and alpha) byte order. view() hands out the TBitmap that FFAddFrame takes;
/// the view borrows the picture, which must outlive its use.
#ifndef TORMEL_BITMAP_HPP
#define TORMEL_BITMAP_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tormel.h"

namespace tormel {

/// A host picture in memory (see the top of this file).
class Bitmap {
public:
    /// A black picture. Throws std::invalid_argument for a negative size or a
    /// depth other than 24 or 32.
    /// \param width,height the size in pixels. \param bitsPerPixel 24 or 32.
    Bitmap(int32_t width, int32_t height, int32_t bitsPerPixel = 24)
        : width_(width), height_(height), bitsPerPixel_(bitsPerPixel) {
        if (width < 0 || height < 0 || (bitsPerPixel != 24 && bitsPerPixel != 32))
            throw std::invalid_argument("tormel::Bitmap: bad size or depth");
        pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel());
    }

    /// \return the width in pixels.
    int32_t width() const { return width_; }
    /// \return the height in pixels.
    int32_t height() const { return height_; }
    /// \return 24 or 32.
    int32_t bitsPerPixel() const { return bitsPerPixel_; }
    /// \return 3 or 4.
    size_t bytesPerPixel() const { return static_cast<size_t>(bitsPerPixel_) / 8; }
    /// \return the bytes of one row.
    size_t stride() const { return static_cast<size_t>(width_) * bytesPerPixel(); }

    /// \param y the row, 0 the top one, below height(). \return its first byte.
    uint8_t *row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * stride(); }
    /// \param y the row, 0 the top one, below height(). \return its first byte.
    const uint8_t *row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * stride(); }

    /// Sets pixel (x, y) from red, green, blue (alpha 255 at 32 bits).
    /// \param x,y the pixel, inside the picture. \param r,g,b its colour.
    void setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t *p = row(y) + static_cast<size_t>(x) * bytesPerPixel();
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (bitsPerPixel_ == 32) p[3] = 255;
    }

    /// Converts the pixels in place. 24 from 32 drops alpha; the same depth
    /// is kept as it is. Any other change is refused.
    /// \param bitsPerPixel the depth wanted. \return false when refused.
    bool setPixelFormat(int32_t bitsPerPixel) {
        if (bitsPerPixel == bitsPerPixel_) return true;
        if (bitsPerPixel != 24 || bitsPerPixel_ != 32) return false;
        const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        uint8_t *px = pixels_.data();
        for (size_t i = 0; i < count; ++i) {
            px[i * 3 + 0] = px[i * 4 + 0];
            px[i * 3 + 1] = px[i * 4 + 1];
            px[i * 3 + 2] = px[i * 4 + 2];
        }
        pixels_.resize(count * 3);
        bitsPerPixel_ = 24;
        return true;
    }

    /// \return the TBitmap that FFAddFrame takes, borrowing this picture.
    TBitmap view() {
        TBitmap b;
        b.Self = this;
        b.SetPixelFormat = [](void *self, int32_t bpp) { return static_cast<Bitmap *>(self)->setPixelFormat(bpp); };
        b.Height = [](void *self) { return static_cast<Bitmap *>(self)->height(); };
        b.Width = [](void *self) { return static_cast<Bitmap *>(self)->width(); };
        b.ScanLine = [](void *self, int32_t y) -> const uint8_t * {
            Bitmap *bm = static_cast<Bitmap *>(self);
            if (y < 0 || y >= bm->height_) return nullptr;
            return bm->row(y);
        };
        return b;
    }

private:
    int32_t width_;
    int32_t height_;
    int32_t bitsPerPixel_;
    std::vector<uint8_t> pixels_;
};

}  // namespace tormel

#endif  // TORMEL_BITMAP_HPP
