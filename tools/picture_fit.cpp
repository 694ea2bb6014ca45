// Even sizes by repetition, other sizes by scaling with black borders.
#include "picture_fit.h"

#include <algorithm>
#include <cstring>

namespace tormel_cli {

int32_t EvenSize(int32_t Size) { return Size % 2 == 0 ? Size : Size + 1; }

tormel::Bitmap MakeEven(const tormel::Bitmap &In) {
    const int32_t w = In.width(), h = In.height();
    tormel::Bitmap out(EvenSize(w), EvenSize(h), 24);
    if (w == 0 || h == 0) return out;
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint8_t *src = In.row(std::min(y, h - 1));
        uint8_t *dst = out.row(y);
        std::memcpy(dst, src, In.stride());
        if (out.width() != w) std::memcpy(dst + In.stride(), src + In.stride() - 3, 3);
    }
    return out;
}

FitArea FitInto(int32_t InWidth, int32_t InHeight, int32_t Width, int32_t Height) {
    FitArea a;
    // Compare the aspects as InWidth / InHeight <= Width / Height, in 64 bits.
    const int64_t iw = InWidth, ih = InHeight, w = Width, h = Height;
    if (iw * h <= w * ih) {  // as tall as the frame, bars left and right
        a.height = Height;
        a.width = static_cast<int32_t>(std::clamp<int64_t>((iw * h * 2 + ih) / (ih * 2), 1, w));
    } else {  // as wide as the frame, bars above and below
        a.width = Width;
        a.height = static_cast<int32_t>(std::clamp<int64_t>((ih * w * 2 + iw) / (iw * 2), 1, h));
    }
    a.x = (Width - a.width) / 2;
    a.y = (Height - a.height) / 2;
    return a;
}

bool PictureFitter::Fit(const tormel::Bitmap &In, int32_t Width, int32_t Height, tormel::Bitmap &Out) {
    const FitArea a = FitInto(In.width(), In.height(), Width, Height);
    tormel::Bitmap out(Width, Height, 24);  // black
    const uint8_t *const data[4] = {In.row(0), nullptr, nullptr, nullptr};
    const int linesize[4] = {static_cast<int>(In.stride()), 0, 0, 0};
    if (!scaler_.Scale(data, linesize, In.width(), In.height(), AV_PIX_FMT_BGR24, a.width, a.height, out, a.x, a.y))
        return false;
    Out = std::move(out);
    return true;
}

}  // namespace tormel_cli
