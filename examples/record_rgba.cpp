// Records RGBA pictures (as a drawing library gives them) with the C++
// Writer, scaled to 640 pixels wide; any failure is a tormel::Error with its
// reason.
//
//   record_rgba OUT
#include <cstdio>
#include <tormel/writer.hpp>
#include <vector>

int main(int argc, char **argv) try {
    const int w = 800, h = 600;
    tormel::Writer video(argc > 1 ? argv[1] : "rgba.mp4", w, h, tormel::Rate{25, 1}, "size=640:crf=23");
    std::vector<unsigned char> rgba(w * h * 4);
    for (int n = 0; n < 50; ++n) {
        for (int i = 0; i < w * h; ++i) {
            rgba[i * 4] = static_cast<unsigned char>(i % w + n);  // red
            rgba[i * 4 + 1] = static_cast<unsigned char>(i / w);  // green
            rgba[i * 4 + 2] = 64;                                 // blue
            rgba[i * 4 + 3] = 255;                                // alpha
        }
        video.write(rgba.data(), w * 4, TORMEL_RGBA);
    }
    video.finish();
    const tormel_info info = video.info();
    std::printf("%lld pictures of %dx%d\n", static_cast<long long>(info.pictures), info.width, info.height);
    return 0;
} catch (const tormel::Error &e) {
    std::fprintf(stderr, "cannot record: %s\n", e.what());
    return 1;
}
