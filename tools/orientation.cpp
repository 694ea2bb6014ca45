// Display matrices to quarter turns and mirror images, and applying them.
#include "orientation.h"

#include <cstring>

namespace tormel_cli {

namespace {

// -1, 0 or 1 for a 16.16 fixed-point entry that is about that value; 2 for
// anything else.
int Unit(int32_t V) {
    const int32_t one = 1 << 16, slack = 1 << 8;
    if (V > one - slack && V < one + slack) return 1;
    if (V > -one - slack && V < -one + slack) return -1;
    if (V > -slack && V < slack) return 0;
    return 2;
}

}  // namespace

Orientation OrientationOf(const int32_t Matrix[9]) {
    // The matrix maps a stored point (p, q) to (a p + c q, b p + d q), with
    // a, b, c, d = Matrix[0], [1], [3], [4], in the picture's own axes (x
    // to the right, y down); the shift that brings the result back into the
    // picture is left to Orient.
    const int a = Unit(Matrix[0]), b = Unit(Matrix[1]), c = Unit(Matrix[3]), d = Unit(Matrix[4]);
    Orientation o;
    if (a == 2 || b == 2 || c == 2 || d == 2) return o;
    const bool quarter = a == 0 && d == 0 && b != 0 && c != 0;
    const bool straight = b == 0 && c == 0 && a != 0 && d != 0;
    if (!quarter && !straight) return o;
    o.xx = a;
    o.xy = c;
    o.yx = b;
    o.yy = d;
    return o;
}

tormel::Bitmap Orient(const tormel::Bitmap &In, Orientation O) {
    const int32_t w = In.width(), h = In.height();
    const int32_t outW = O.swapsSides() ? h : w, outH = O.swapsSides() ? w : h;
    tormel::Bitmap out(outW, outH, 24);
    const int32_t xBase = O.xx < 0 || O.xy < 0 ? outW - 1 : 0;
    const int32_t yBase = (O.yx < 0 || O.yy < 0 ? outH - 1 : 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *src = In.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t tx = xBase + O.xx * x + O.xy * y, ty = yBase + O.yx * x + O.yy * y;
            std::memcpy(out.row(ty) + static_cast<size_t>(tx) * 3, src + static_cast<size_t>(x) * 3, 3);
        }
    }
    return out;
}

}  // namespace tormel_cli
