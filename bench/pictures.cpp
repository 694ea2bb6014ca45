// The benchmark's moving pictures.
#include <cmath>

#include "bench.h"

namespace bench {

namespace {
// Draws one canvas larger than the pictures and makes motion by sliding a window over it. The
// constructor renders the canvas once, so a later picture costs only the pointer arithmetic in
// Select, which moves origin_ to the window's corner. Bitmap wraps the same object in callbacks
// for a host-style bitmap. The selected picture is shared state: select first, then read, and
// finish with the rows before selecting the next one.
const int PanX = 384, PanY = 192;  // how far the window travels

// Back and forth over 0..Span.
int PingPong(int Value, int Span) {
    // With Span 384, Value 390 gives m = 390 and so 768 - 390 = 378, on the way back. Value must
    // not be negative, as % would keep the sign.
    const int m = Value % (2 * Span);
    return m <= Span ? m : 2 * Span - m;
}
}  // namespace

MovingPictures::MovingPictures(int Width, int Height, int Bytes, bool Rgb, bool Smooth)
    : width_(Width), height_(Height), bytes_(Bytes), stride_(static_cast<size_t>(Width + PanX) * Bytes) {
    // The margin is as wide as the largest offset, so the window always fits: for Width 640 the
    // canvas is 1024 wide, and 384 + 640 is exactly 1024.
    const int cw = Width + PanX, ch = Height + PanY;
    canvas_.resize(stride_ * static_cast<size_t>(ch));
    // A fixed seed gives every run the same pictures.
    uint32_t noise = 12345;
    for (int y = 0; y < ch; ++y) {
        uint8_t *p = canvas_.data() + static_cast<size_t>(y) * stride_;
        for (int x = 0; x < cw; ++x, p += Bytes) {
            // Soft gradients and rings, a checker of tiles, a little noise
            // (none of the last two when smooth).
            noise = noise * 1664525u + 1013904223u;
            const double dx = x - cw * 0.4, dy = y - ch * 0.6;
            const double ring = 0.5 + 0.5 * std::sin(std::sqrt(dx * dx + dy * dy) * (Smooth ? 0.01 : 0.05));
            const int tile = Smooth ? 0 : ((x / 48) + (y / 48)) & 1;
            // The top three bits give a grain of 0 to 7.
            const int grain = Smooth ? 0 : static_cast<int>(noise >> 29);
            // The sums stay within a byte: blue reaches at most 40 + 150 + 30 + 7 = 227.
            const uint8_t blue = static_cast<uint8_t>(40 + 150 * ring + tile * 30 + grain);
            const uint8_t red = static_cast<uint8_t>((y * 255) / ch * 0.8 + 40 * ring + grain);
            p[0] = Rgb ? red : blue;
            p[1] = static_cast<uint8_t>((x * 255) / cw * 0.7 + tile * 50 + grain);
            p[2] = Rgb ? blue : red;
            if (Bytes == 4) p[3] = 255;
        }
    }
    Select(0);
}

void MovingPictures::Select(int Number) {
    // Picture 100 asks for 500 and 300, which fold back to ox = 268 and oy = 84.
    const int ox = PingPong(Number * 5, PanX), oy = PingPong(Number * 3, PanY);
    origin_ = canvas_.data() + static_cast<size_t>(oy) * stride_ + static_cast<size_t>(ox) * bytes_;
}

TBitmap MovingPictures::Bitmap() {
    TBitmap b;
    // The bitmap holds a bare pointer to this object, which must outlive it.
    b.Self = this;
    b.SetPixelFormat = [](void *, int32_t Bits) { return Bits == 24; };
    b.Height = [](void *Self) -> int32_t { return static_cast<MovingPictures *>(Self)->Height(); };
    b.Width = [](void *Self) -> int32_t { return static_cast<MovingPictures *>(Self)->Width(); };
    b.ScanLine = [](void *Self, int32_t Y) -> const uint8_t * {
        const MovingPictures *m = static_cast<MovingPictures *>(Self);
        return Y >= 0 && Y < m->Height() ? m->Row(Y) : nullptr;
    };
    return b;
}

}  // namespace bench
