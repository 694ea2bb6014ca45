// A recording through the library's C interface.
#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace bench {

// Times a recording through the library's C interface. FFwFileName, FFAddFrame and FFWriteFile
// pass no handle between them, so they must run in that order, one recording at a time. Utf16
// widens byte by byte, which is right for ASCII paths only.
static std::u16string Utf16(const std::string &Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

Measure RecordWithLibrary(const Workload &W, const std::string &Path, int Pictures) {
    MovingPictures pictures(W.width, W.height, 3, false, W.smooth);
    TBitmap bitmap = pictures.Bitmap();
    const std::u16string name = Utf16(Path);
    Measure m;
    const double t0 = Now();
    if (!FFwFileName(name.c_str(), W.height, W.width, W.rate, W.compressed)) {
        std::fprintf(stderr, "tormel_bench: the library did not open %s\n", Path.c_str());
        std::exit(1);
    }
    // The length comes from the caller, not from W.pictures.
    for (int n = 0; n < Pictures; ++n) {
        pictures.Select(n);
        if (FFAddFrame(&bitmap, n) == -6) {
            std::fprintf(stderr, "tormel_bench: picture %d was not recorded\n", n);
            std::exit(1);
        }
    }
    FFWriteFile();
    m.seconds = Now() - t0;
    m.bytes = FileSize(Path);
    return m;
}

}  // namespace bench
