// Small helpers shared by the tests that drive the library.
#ifndef TORMEL_TESTS_RECORDING_HELPERS_H
#define TORMEL_TESTS_RECORDING_HELPERS_H

#include <cstdint>
#include <string>

#include "recording.h"
#include "tormel.h"
#include "tormel/bitmap.hpp"
#include "video_reader.h"

namespace tormel_test {

inline bool Open(const std::string &Path, int32_t Height, int32_t Width, double Rate, bool Compressed) {
    return FFwFileName(U16(Path).c_str(), Height, Width, Rate, Compressed);
}

// True when no owned recording handle is set.
inline bool AllHandlesNull() {
    using namespace tormel;
    return !AVFormatContextPtr && !AVCodecContextPtr && !AVFramePtr && !AVFrame24bitRGBPtr && !SwsContextPtr &&
           !AVPacketPtr;
}

// A smooth moving picture: gradients shifted by the picture number.
inline void Paint(tormel::Bitmap &B, int N) {
    for (int32_t y = 0; y < B.height(); ++y)
        for (int32_t x = 0; x < B.width(); ++x)
            B.setPixel(x, y, static_cast<uint8_t>((x * 2 + N * 3) & 0xFF), static_cast<uint8_t>((y * 2 + N) & 0xFF),
                       static_cast<uint8_t>(((x + y) + N * 2) & 0xFF));
}

// Records pictures First..First+Count-1, each painted by Paint; returns the
// number of calls that returned -11.
inline int AddPictures(int Count, int32_t Width, int32_t Height, int First = 0) {
    tormel::Bitmap b(Width, Height);
    int accepted = 0;
    for (int n = First; n < First + Count; ++n) {
        Paint(b, n);
        TBitmap v = b.view();
        if (FFAddFrame(&v, n) == -11) ++accepted;
    }
    return accepted;
}

}  // namespace tormel_test

#endif
