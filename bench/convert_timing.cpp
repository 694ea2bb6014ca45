// tormel_convert_timing: the time one picture's colour conversion takes,
// for the ways a picture reaches the converter: rows in one block read where
// they lie, the host's rows copied as they arrive (bands starting as their
// rows come in), and the host's rows all copied first, then converted.
//
//   tormel_convert_timing [--pictures N]
//
// Prints the median over 5 rounds of N pictures (default 200) per case, in
// milliseconds per picture, at one band and at one band per core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"

extern "C" {
#include <libavutil/cpu.h>
}

using namespace tormel;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Rows {
    int width, height;
    std::vector<uint8_t> pixels;
    static const uint8_t *ScanLine(void *Self, int32_t Y) {
        Rows *r = static_cast<Rows *>(Self);
        return r->pixels.data() + static_cast<size_t>(Y) * r->width * 3;
    }
    TBitmap View() {
        return TBitmap{this, [](void *, int32_t) { return true; },
                       [](void *Self) { return static_cast<Rows *>(Self)->height; },
                       [](void *Self) { return static_cast<Rows *>(Self)->width; }, ScanLine};
    }
};

enum class Way { InPlace, HostRows, CopyFirst };

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double MsPerPicture(int Width, int Height, int Bands, Way How, int Pictures) {
    Rows rows{Width, Height, std::vector<uint8_t>(static_cast<size_t>(Width) * 3 * Height)};
    for (size_t i = 0; i < rows.pixels.size(); ++i) rows.pixels[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    std::vector<uint8_t> copy(rows.pixels.size());
    PictureConverter *c =
        PictureConverterAlloc(Width, Height, AV_PIX_FMT_BGR24, Width, Height, AV_PIX_FMT_YUV420P, Bands);
    AVFrame *out = NewPicture(AV_PIX_FMT_YUV420P, Width, Height);
    if (!c || !out) {
        std::fprintf(stderr, "tormel_convert_timing: no converter\n");
        std::exit(1);
    }
    TBitmap bitmap = rows.View();
    const size_t rowBytes = static_cast<size_t>(Width) * 3;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const double t0 = Now();
        for (int n = 0; n < Pictures; ++n) {
            bool ok = true;
            switch (How) {
                case Way::InPlace:
                    ok = ConvertRows(c, rows.pixels.data(), static_cast<ptrdiff_t>(rowBytes), out);
                    break;
                case Way::HostRows:
                    ok = ConvertHostPicture(c, &bitmap, out);
                    break;
                case Way::CopyFirst:
                    for (int y = 0; y < Height; ++y)
                        std::memcpy(copy.data() + rowBytes * y, Rows::ScanLine(&rows, y), rowBytes);
                    ok = ConvertRows(c, copy.data(), static_cast<ptrdiff_t>(rowBytes), out);
                    break;
            }
            if (!ok) std::exit(1);
        }
        rounds.push_back((Now() - t0) * 1000 / Pictures);
    }
    av_frame_free(&out);
    PictureConverterFree(&c);
    return Median(rounds);
}

}  // namespace

int main(int argc, char **argv) {
    int pictures = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--pictures") pictures = std::max(1, std::atoi(argv[++i]));
    std::printf("BGR24 -> YUV 4:2:0, ms per picture (median of 5 rounds of %d pictures)\n", pictures);
    std::printf("%-10s %5s | %9s %9s %10s\n", "size", "bands", "in place", "host rows", "copy first");
    const int sizes[][2] = {{640, 480}, {1920, 1080}};
    for (const auto &size : sizes)
        for (int bands : {1, 0}) {
            const double inPlace = MsPerPicture(size[0], size[1], bands, Way::InPlace, pictures);
            const double host = MsPerPicture(size[0], size[1], bands, Way::HostRows, pictures);
            const double first = MsPerPicture(size[0], size[1], bands, Way::CopyFirst, pictures);
            char label[32];
            std::snprintf(label, sizeof label, "%dx%d", size[0], size[1]);
            std::printf("%-10s %5s | %9.3f %9.3f %10.3f\n", label, bands == 1 ? "1" : "cores", inPlace, host, first);
        }
    return 0;
}
