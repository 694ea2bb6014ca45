// Other sizes by scaling with black borders, where the library places them.
#include "picture_fit.h"

#include "tormel/writer.hpp"

namespace tormel_cli {

// Takes the placement from the library instead of computing it here, so that both put a picture in
// the same place.
FitArea FitInto(int32_t InWidth, int32_t InHeight, int32_t Width, int32_t Height) {
    const tormel_area a = tormel::fitArea(InWidth, InHeight, Width, Height);
    FitArea out;
    out.x = a.x;
    out.y = a.y;
    out.width = a.width;
    out.height = a.height;
    return out;
}

// Scales into a local picture and moves it to Out only on success, which is what leaves Out
// untouched after a refusal.
bool PictureFitter::Fit(const tormel::Bitmap &In, int32_t Width, int32_t Height, tormel::Bitmap &Out) {
    const FitArea a = FitInto(In.width(), In.height(), Width, Height);
    tormel::Bitmap out(Width, Height, 24);  // black
    // BGR24 is a packed format: one plane holds all the data, and the other three entries stay
    // empty.
    const uint8_t *const data[4] = {In.row(0), nullptr, nullptr, nullptr};
    const int linesize[4] = {static_cast<int>(In.stride()), 0, 0, 0};
    if (!scaler_.Scale(data, linesize, In.width(), In.height(), AV_PIX_FMT_BGR24, a.width, a.height, out, a.x, a.y))
        return false;
    Out = std::move(out);
    return true;
}

}  // namespace tormel_cli
