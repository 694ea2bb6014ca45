// JPEG frame headers and the reduction a fitted photo can be decoded at.
#include "jpeg_reduction.h"

#include "picture_fit.h"

namespace tormel_cli {

namespace {

// The decoder's reduced side: Side / 2^Reduction rounded up.
int32_t Reduced(int32_t Side, int Reduction) {
    return static_cast<int32_t>((int64_t{Side} + (1 << Reduction) - 1) >> Reduction);
}

}  // namespace

bool JpegStoredSize(const uint8_t *Data, size_t Size, int32_t &Width, int32_t &Height) {
    if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
    size_t at = 2;
    for (;;) {
        while (at + 1 < Size && Data[at] == 0xFF && Data[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 4 > Size || Data[at] != 0xFF) return false;
        const uint8_t marker = Data[at + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length of their own
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // a scan, or the end, before any frame header
        const size_t length = static_cast<size_t>(Data[at + 2]) << 8 | Data[at + 3];
        // SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC): precision,
        // height, width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > Size) return false;
            const int32_t h = Data[at + 5] << 8 | Data[at + 6], w = Data[at + 7] << 8 | Data[at + 8];
            if (w <= 0 || h <= 0) return false;
            Width = w;
            Height = h;
            return true;
        }
        if (length < 2) return false;
        at += 2 + length;
    }
}

int JpegReduction(int32_t Width, int32_t Height, int32_t VideoWidth, int32_t VideoHeight) {
    const FitArea shown = FitInto(Width, Height, VideoWidth, VideoHeight);
    const FitArea turned = FitInto(Height, Width, VideoWidth, VideoHeight);  // its sides swapped when shown
    // What the stored picture must cover, on its own axes.
    const int32_t needWidth = shown.width > turned.height ? shown.width : turned.height;
    const int32_t needHeight = shown.height > turned.width ? shown.height : turned.width;
    int reduction = 0;
    for (; reduction < 3; ++reduction) {
        const int32_t width = Reduced(Width, reduction + 1), height = Reduced(Height, reduction + 1);
        if (width < needWidth || height < needHeight) break;
        if (width == Reduced(Width, reduction) && height == Reduced(Height, reduction)) break;  // 1x1 stays 1x1
    }
    return reduction;
}

}  // namespace tormel_cli
