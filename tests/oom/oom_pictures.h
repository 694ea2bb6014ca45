// The pictures of the out-of-memory recordings: small, each its own, the
// same in the recording process and in the test that reads them back.
#ifndef TORMEL_TESTS_OOM_PICTURES_H
#define TORMEL_TESTS_OOM_PICTURES_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace tormel_test {

const int OomWidth = 64;
const int OomHeight = 48;
const int OomPictures = 4;

// Picture N, BGR24 rows packed: smooth patterns that move with N.
inline std::vector<uint8_t> OomPicture(int N) {
    std::vector<uint8_t> bgr(static_cast<size_t>(OomWidth) * OomHeight * 3);
    for (int y = 0; y < OomHeight; ++y)
        for (int x = 0; x < OomWidth; ++x) {
            uint8_t *p = &bgr[(static_cast<size_t>(y) * OomWidth + x) * 3];
            const double grey = 50 * std::sin((x + 9 * N) / 6.0) + 40 * std::cos((y + 5 * N) / 5.0);
            p[0] = static_cast<uint8_t>(128 + grey + 20 * std::sin(y / 9.0));
            p[1] = static_cast<uint8_t>(128 + grey);
            p[2] = static_cast<uint8_t>(128 + grey + 20 * std::cos((x + N * 4) / 11.0));
        }
    return bgr;
}

}  // namespace tormel_test

#endif
