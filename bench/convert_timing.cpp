// tormel_convert_timing: the time one picture's colour conversion takes,
// for the ways a picture reaches the converter: the host's BGR24 rows copied
// as they arrive (bands starting as their rows come in), the host's rows all
// copied first and then converted, and packed rows in one block read where
// they lie, in BGR24, RGB24 and RGBA.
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
#include "ffmpeg_ptr.h"

extern "C" {
#include <libavutil/cpu.h>
}

using namespace tormel;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Rows {
    int width, height;  // BGR24 rows for the host; pixels holds enough for RGBA too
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

double MsPerPicture(int Width, int Height, int Bands, Way How, AVPixelFormat Format, int Pictures) {
    const size_t rowBytes = static_cast<size_t>(Width) * (Format == AV_PIX_FMT_RGBA ? 4 : 3);
    Rows rows{Width, Height, std::vector<uint8_t>(rowBytes * Height)};
    for (size_t i = 0; i < rows.pixels.size(); ++i) rows.pixels[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    std::vector<uint8_t> copy(rows.pixels.size());
    const PictureConverterPtr converter =
        PictureConverterAlloc(Width, Height, Format, Width, Height, AV_PIX_FMT_YUV420P, Bands);
    const FramePtr picture(NewPicture(AV_PIX_FMT_YUV420P, Width, Height));
    PictureConverter *c = converter.get();
    AVFrame *out = picture.get();
    if (!c || !out) {
        std::fprintf(stderr, "tormel_convert_timing: no converter\n");
        std::exit(1);
    }
    TBitmap bitmap = rows.View();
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
    return Median(rounds);
}

}  // namespace

int main(int argc, char **argv) {
    int pictures = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--pictures") pictures = std::max(1, std::atoi(argv[++i]));
    std::printf("Into YUV 4:2:0, ms per picture (median of 5 rounds of %d pictures)\n", pictures);
    std::printf("%-10s %5s | %10s %10s | %9s %9s %9s\n", "size", "bands", "host BGR24", "copy first", "BGR24",
                "RGB24", "RGBA");
    std::printf("%-10s %5s | %21s | %29s\n", "", "", "the host's rows", "rows in one block, in place");
    const int sizes[][2] = {{640, 480}, {1920, 1080}};
    for (const auto &size : sizes)
        for (int bands : {1, 0}) {
            const int w = size[0], h = size[1];
            const double host = MsPerPicture(w, h, bands, Way::HostRows, AV_PIX_FMT_BGR24, pictures);
            const double first = MsPerPicture(w, h, bands, Way::CopyFirst, AV_PIX_FMT_BGR24, pictures);
            const double bgr = MsPerPicture(w, h, bands, Way::InPlace, AV_PIX_FMT_BGR24, pictures);
            const double rgb = MsPerPicture(w, h, bands, Way::InPlace, AV_PIX_FMT_RGB24, pictures);
            const double rgba = MsPerPicture(w, h, bands, Way::InPlace, AV_PIX_FMT_RGBA, pictures);
            char label[32];
            std::snprintf(label, sizeof label, "%dx%d", w, h);
            std::printf("%-10s %5s | %10.3f %10.3f | %9.3f %9.3f %9.3f\n", label, bands == 1 ? "1" : "cores", host,
                        first, bgr, rgb, rgba);
        }
    return 0;
}
