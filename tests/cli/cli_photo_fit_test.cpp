// Photos fitted on the reading threads come out as the whole decoding and
// scaling gives them: a JPEG decoded at a reduced size, scaled once from the
// decoder's own picture and turned afterwards, in the right shape and place.
#include <cmath>

#include "cli_fixture.h"

using namespace tormel_cli_test;

namespace {

// A photo's fine detail, in its brightness more than in its colours: a
// pattern that repeats every 14 by 18 pixels, over slow colour gradients.
Rgb Detail(int X, int Y) {
    const double pi = 3.14159265358979;
    const double v = 60 * std::sin(2 * pi * X / 14) * std::sin(2 * pi * Y / 18);
    const auto at = [&](double Base) { return static_cast<uint8_t>(std::lround(Base + v)); };
    return Rgb{at(100 + X / 40.0), at(100 + Y / 30.0), at(140 - X / 80.0)};
}

// The PSNR (dB) of picture B against picture A of V over the area (X, Y, W, H).
double Psnr(const VideoInfo &V, size_t A, size_t B, int X, int Y, int W, int H) {
    double squares = 0;
    for (int y = Y; y < Y + H; ++y) {
        const size_t at = (static_cast<size_t>(y) * V.width + X) * 3;
        for (size_t i = at; i < at + static_cast<size_t>(W) * 3; ++i) {
            const double d = double(V.pictures[A].bgr[i]) - V.pictures[B].bgr[i];
            squares += d * d;
        }
    }
    const double mean = squares / (3.0 * W * H);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// The first picture is read whole and scaled on the command's own thread;
// the same photo again, on the reading threads, decoded at half its size
// (4000x3000 into 1440x1080 of 1920x1080) and scaled from its YUV. The two
// differ by about 45.7 dB here; decoded at a quarter of its size and
// enlarged after, it differs by 32.2 dB.
TEST_F(CliTest, AReducedDecodingOfAPhotoMatchesItsWholeDecoding) {
    ASSERT_TRUE(WriteImageAs(At("big.jpg"), 4000, 3000, Detail, "yuvj420p"));
    const RunResult r = Run({"encode", "--raw", "-q", "-j", "2", "--size", "1920x1080", "-o", "big.avi", "big.jpg",
                             "big.jpg"});
    ASSERT_EQ(0, r.status) << r.err;
    const VideoInfo v = Video("big.avi", 2, 1920, 1080);
    if (v.pictures.size() != 2 || v.width != 1920) return;
    const double psnr = Psnr(v, 0, 1, 240, 0, 1440, 1080);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GT(psnr, 40) << psnr;
}

// Photos of another size than the video's, on the reading threads: each
// fitted into its area (aspect kept, centred, the rest black), turned as its
// EXIF orientation says, whether or not it is decoded at a reduced size.
// Red marks the stored photo's top-left corner, green its bottom-right one.
TEST_F(CliTest, PhotosFittedOnThreadsKeepTheirShapeAndPlace) {
    Image("first.png", 320, 240, Blue);
    const struct {
        const char *name;
        int width, height;  // stored
        int orientation;
        int x, y, w, h;        // its area in the 320x240 video
        bool redLeft, redTop;  // where the red corner is shown
    } cases[] = {
        {"landscape", 4000, 3000, 1, 0, 0, 320, 240, true, true},      // an eighth of its size
        {"portrait", 4000, 3000, 6, 70, 0, 180, 240, false, true},     // turned: the red corner top right
        {"odd", 4001, 1001, 1, 0, 80, 320, 80, true, true},            // sides rounded up when reduced
        {"odd-turned", 1001, 4001, 8, 0, 80, 320, 80, true, false},    // stored upright, shown lying
        {"small", 300, 200, 3, 0, 13, 320, 213, false, false},         // enlarged: decoded whole
    };
    std::vector<std::string> args = {"encode", "--raw", "-q", "-j", "2", "-o", "shapes.avi", "first.png"};
    for (const auto &c : cases) {
        const int w = c.width, h = c.height, mark = std::min(w, h) / 4;
        const std::string plain = std::string(c.name) + "-plain.jpg", name = std::string(c.name) + ".jpg";
        ASSERT_TRUE(WriteImageAs(At(plain), w, h,
                                 [&](int x, int y) {
                                     return x < mark && y < mark               ? Red
                                            : x >= w - mark && y >= h - mark ? Green
                                                                             : White;
                                 },
                                 "yuvj420p"));
        WriteText(At(name), WithExifOrientation(ReadWholeFile(At(plain)), c.orientation));
        args.push_back(name);
    }
    const RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << r.err;
    const VideoInfo v = Video("shapes.avi", 1 + std::size(cases), 320, 240);
    if (v.pictures.size() != 1 + std::size(cases)) return;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const size_t n = i + 1;
        const int left = c.x + 2, right = c.x + c.w - 3, top = c.y + 2, bottom = c.y + c.h - 3;
        EXPECT_TRUE(Near(PixelAt(v, n, c.redLeft ? left : right, c.redTop ? top : bottom), Red));
        EXPECT_TRUE(Near(PixelAt(v, n, c.redLeft ? right : left, c.redTop ? bottom : top), Green));
        EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w / 2, c.y + c.h / 2), White));
        // The borders black, the area's edges the photo's.
        if (c.x > 0) {
            EXPECT_TRUE(Near(PixelAt(v, n, c.x - 2, c.y + c.h / 2), Black));
            EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w + 1, c.y + c.h / 2), Black));
        }
        if (c.y > 0) {
            EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w / 2, c.y - 2), Black));
            EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w / 2, c.y + c.h + 1), Black));
        }
        EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w / 2, c.y), White));
        EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w / 2, c.y + c.h - 1), White));
        EXPECT_TRUE(Near(PixelAt(v, n, c.x, c.y + c.h / 2), White));
        EXPECT_TRUE(Near(PixelAt(v, n, c.x + c.w - 1, c.y + c.h / 2), White));
    }
}

}  // namespace
