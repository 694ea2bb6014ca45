// The pictures' geometry and timing: the size option's fitting and where a
// scaled picture lies (tormel_fit_size, tormel_fit_area), odd sizes coded as
// they are or padded, and times in a unit of the host's (time_base=N/D),
// each recording read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "recorder_ptr.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "video_reader.h"

using namespace tormel_test;

namespace {

// Sizes are compared as one text, so a failed check prints both dimensions together, such as 66x50
// against 65x49.
std::string Size(int W, int H) { return std::to_string(W) + "x" + std::to_string(H); }

// Each row is asked of tormel_fit_size first; if that succeeds, a recorder is opened with the same
// numbers in its size option and must report the same size. A height of 0 asks for the height that
// keeps the aspect. For 64x48 to width 34 that is 48 * 34 / 64 = 25.5, which becomes 26; for width
// 33 it is 24.75, which becomes 24, as only even heights are derived.
TEST(FitSize, GivesTheSizeOptionsSize) {
    const struct {
        int32_t inWidth, inHeight, width, height;
        // In the rows that expect an error the two out fields are fillers: the loop leaves such a
        // row before it compares them.
        int code;
        int32_t outWidth, outHeight;
    } cases[] = {
        {102, 480, 100, 0, TORMEL_OK, 100, 470},      // 470.6: the nearest even, as the command's --size gives
        {64, 48, 128, 0, TORMEL_OK, 128, 96},          // the aspect kept
        {64, 48, 34, 0, TORMEL_OK, 34, 26},            // 25.5 to the nearest even
        {64, 48, 33, 0, TORMEL_OK, 33, 24},            // an odd width as it is
        {1000, 1, 64, 0, TORMEL_OK, 64, 2},            // at least 2
        {65, 49, 65, 49, TORMEL_OK, 65, 49},           // both given: as they are, odd too
        {64, 48, 1, 1, TORMEL_OK, 1, 1},
        {1, 65536, 2, 0, TORMEL_E_ARGUMENT, 0, 0},     // 131072 high for the aspect
        {64, 48, 0, 0, TORMEL_E_ARGUMENT, 0, 0},
        {64, 48, 65537, 0, TORMEL_E_ARGUMENT, 0, 0},
        {64, 48, 64, 65537, TORMEL_E_ARGUMENT, 0, 0},
        {64, 48, 64, -1, TORMEL_E_ARGUMENT, 0, 0},
        {0, 48, 64, 0, TORMEL_E_ARGUMENT, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Size(c.inWidth, c.inHeight) + " to " + Size(c.width, c.height));
        // No size can be -7, so a value left alone by a failing call can be told from one that was
        // written.
        int32_t w = -7, h = -7;
        ASSERT_EQ(c.code, tormel_fit_size(c.inWidth, c.inHeight, c.width, c.height, &w, &h)) << tormel_last_error();
        if (c.code != TORMEL_OK) {
            EXPECT_NE(std::string(tormel_last_error()), "");
            EXPECT_EQ(-7, w) << "unchanged on failure";
            continue;
        }
        EXPECT_EQ(c.outWidth, w);
        EXPECT_EQ(c.outHeight, h);
        // The option gives the very size.
        TempDir dir;
        RecorderPtr r;
        // A height of 0 is left out of the option instead of being written as x0: width 100 alone
        // gives size=100, while 33 by 25 would give size=33x25.
        const std::string options = "codec=ffv1:size=" + (c.height ? Size(c.width, c.height) : std::to_string(c.width));
        if (c.inWidth > 4096 || c.inHeight > 4096) continue;
        ASSERT_EQ(TORMEL_OK, tormel_open(Into(r), dir.file("s.mkv").c_str(), c.inWidth, c.inHeight, 25, 1,
                                         options.c_str()))
            << tormel_last_error();
        // The size is settled by the open itself, so it can be read without writing a picture.
        tormel_info info;
        ASSERT_EQ(TORMEL_OK, tormel_get_info(r.get(), &info));
        EXPECT_EQ(Size(c.outWidth, c.outHeight), Size(info.width, info.height));
    }
    int32_t w = 0;
    // Both outputs are required: a null for either one is an argument error, even when the other
    // is valid and the sizes are good.
    EXPECT_EQ(TORMEL_E_ARGUMENT, tormel_fit_size(64, 48, 32, 0, &w, nullptr));
    EXPECT_EQ(TORMEL_E_ARGUMENT, tormel_fit_size(64, 48, 32, 0, nullptr, &w));
    // The C++ wrapper called without a height must derive it just as the C function does for a
    // height of 0, and must turn the error code into an exception.
    EXPECT_EQ(Size(100, 470), Size(tormel::fitSize(102, 480, 100).width, tormel::fitSize(102, 480, 100).height));
    EXPECT_THROW(tormel::fitSize(64, 48, 0), tormel::Error);
}

// The picture is scaled to touch two opposite sides of the target, and the space left over is
// halved, rounding down. 128x48 into 64x48 becomes 64x24 with y = (48 - 24) / 2 = 12; 33x48 leaves
// 31 columns, 15 on the left and 16 on the right. Unlike the derived height of tormel_fit_size,
// the scaled side may be odd: 24.75 becomes 25 here, not 24.
TEST(FitArea, KeepsTheAspectAndCentres) {
    const struct {
        int32_t inWidth, inHeight, width, height;
        tormel_area area;
    } cases[] = {
        {64, 48, 64, 48, {0, 0, 64, 48}},     // the same size
        {32, 48, 64, 48, {16, 0, 32, 48}},    // narrower: bars left and right
        {128, 48, 64, 48, {0, 12, 64, 24}},   // wider: bars above and below
        {1, 1000, 64, 48, {31, 0, 1, 48}},    // a sliver keeps one column
        {33, 48, 64, 48, {15, 0, 33, 48}},    // the odd column on the right
        {64, 48, 33, 25, {0, 0, 33, 25}},     // 24.75 high: the nearest
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Size(c.inWidth, c.inHeight) + " into " + Size(c.width, c.height));
        // Starting from -1 shows that the call sets all four fields, as 0 is a right answer for x
        // and y in several rows.
        tormel_area a = {-1, -1, -1, -1};
        ASSERT_EQ(TORMEL_OK, tormel_fit_area(c.inWidth, c.inHeight, c.width, c.height, &a));
        EXPECT_EQ(c.area.x, a.x);
        EXPECT_EQ(c.area.y, a.y);
        EXPECT_EQ(c.area.width, a.width);
        EXPECT_EQ(c.area.height, a.height);
    }
    tormel_area a = {};
    EXPECT_EQ(TORMEL_E_ARGUMENT, tormel_fit_area(0, 48, 64, 48, &a));
    EXPECT_EQ(TORMEL_E_ARGUMENT, tormel_fit_area(64, 48, 64, 48, nullptr));
}

// A gradient over the picture, the two corners apart, with a bright last
// column and row to see where they are repeated; Bytes per pixel 3 (BGR/RGB)
// or 4 (with alpha).
std::vector<uint8_t> Gradient(int W, int H, int Bytes) {
    // Widening W first makes the whole product a size_t, so it is not computed in int.
    std::vector<uint8_t> p(static_cast<size_t>(W) * H * Bytes);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Rows are packed without padding, so callers must pass W * Bytes as the stride to
            // tormel_write.
            uint8_t *px = &p[(static_cast<size_t>(y) * W + x) * Bytes];
            const bool edge = x == W - 1 || y == H - 1;
            // The product is taken before the division, so the ramp runs from 20 to just under
            // 200: at W = 65, x = 63 gives 20 + 174 = 194. That keeps the inside well below the
            // 250 of the edge, and the check for repeated edges relies on this gap with its limit
            // of 220.
            px[0] = static_cast<uint8_t>(edge ? 250 : 20 + 180 * x / W);
            px[1] = static_cast<uint8_t>(edge ? 250 : 20 + 180 * y / H);
            px[2] = static_cast<uint8_t>(edge ? 250 : 120);
            // Full opacity keeps the colours independent of how alpha is treated, so the four-byte
            // formats can be compared with the same expected BGR.
            if (Bytes == 4) px[3] = 255;
        }
    return p;
}

// The top-left W x H pixels of a decoded BGR picture Stride pixels wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t> &Bgr, int Stride, int W, int H) {
    // A padded picture decodes wider than its source, so each row is cut at W while the start of
    // the next is still found with Stride. Without this the columns would shift against the source
    // from the second row on.
    std::vector<uint8_t> out;
    for (int y = 0; y < H; ++y)
        out.insert(out.end(), Bgr.begin() + static_cast<ptrdiff_t>(y) * Stride * 3,
                   Bgr.begin() + (static_cast<ptrdiff_t>(y) * Stride + W) * 3);
    return out;
}

// The source without alpha, as BGR.
std::vector<uint8_t> AsBgr(const std::vector<uint8_t> &P, int Bytes, bool Rgb) {
    std::vector<uint8_t> out;
    // Stepping by Bytes passes over the alpha byte; for RGB orders the first and third bytes
    // change places.
    for (size_t i = 0; i < P.size(); i += Bytes) {
        out.push_back(P[i + (Rgb ? 2 : 0)]);
        out.push_back(P[i + 1]);
        out.push_back(P[i + (Rgb ? 0 : 2)]);
    }
    return out;
}

// One recording per case. The coded size differs from the given one where padding or scaling
// applies, and a psnr of 0 also selects the separate check for the scaled case.
struct OddCase {
    const char *name;
    const char *file;
    const char *options;
    int width, height;
    tormel_pixel_format format;
    int codedWidth, codedHeight;  // as read back
    double psnr;                  // at least, over the picture's own pixels
};

// Odd sizes: the peers' cases (OpenCV's MJPEG sizes, imageio's 65x64 mp4)
// and the encoders around them. Where the size is padded, the added column or
// row repeats the last one and the notes say so.
TEST(OddSizes, CodedAsTheyAreOrPadded) {
    // The bound of 99 is for png and bgr24 rawvideo, which keep every pixel exactly. The rows at
    // 30 leave room for lossy coding or for the conversion to YUV.
    const OddCase cases[] = {
        // OpenCV's test_mjpeg: MJPEG at odd sizes, PSNR above 30 dB.
        {"MjpegNarrow", "a.avi", "codec=mjpeg", 49, 41, TORMEL_BGR24, 49, 41, 30},
        {"MjpegOddHeight", "b.avi", "codec=mjpeg", 32, 31, TORMEL_BGR24, 32, 31, 30},
        {"MjpegOddWidth", "c.avi", "codec=mjpeg", 33, 32, TORMEL_BGR24, 33, 32, 30},
        {"MjpegLarge", "d.avi", "codec=mjpeg", 641, 481, TORMEL_BGR24, 641, 481, 30},
        {"MjpegRgba", "e.avi", "codec=mjpeg", 65, 49, TORMEL_RGBA, 65, 49, 30},
        // imageio's 65x64 into mp4: H.264 4:2:0 codes even sizes, padded.
        {"H264Padded", "f.mp4", "", 65, 64, TORMEL_RGB24, 66, 64, 30},
        {"H264PaddedBothWays", "g.mkv", "codec=libx264", 65, 49, TORMEL_BGR24, 66, 50, 30},
        {"H264At444AsItIs", "h.mp4", "pix_fmt=yuv444p", 65, 49, TORMEL_BGR24, 65, 49, 30},
        {"Ffv1AsItIs", "i.mkv", "codec=ffv1", 65, 49, TORMEL_BGRA, 65, 49, 30},
        {"PngAsItIs", "j.mov", "codec=png", 65, 49, TORMEL_BGR24, 65, 49, 99},
        {"RawRgbAsItIs", "k.avi", "codec=rawvideo:pix_fmt=bgr24", 65, 49, TORMEL_BGR24, 65, 49, 99},
        {"Raw420Padded", "k2.avi", "codec=rawvideo", 65, 49, TORMEL_BGR24, 66, 50, 30},
        {"Vp9AsItIs", "l.webm", "", 65, 49, TORMEL_BGR24, 65, 49, 30},
        {"AlwaysPadded", "m.mkv", "codec=ffv1:pad=1", 65, 49, TORMEL_BGR24, 66, 50, 30},
        {"ScaledThenPadded", "n.mp4", "size=33x25", 65, 49, TORMEL_BGR24, 34, 26, 0},
    };
    for (const OddCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.file);
        // The byte count and channel order must follow the format, since Gradient, the stride and
        // AsBgr all depend on them.
        const int bytes = c.format == TORMEL_BGRA || c.format == TORMEL_RGBA ? 4 : 3;
        const bool rgb = c.format == TORMEL_RGB24 || c.format == TORMEL_RGBA;
        const std::vector<uint8_t> picture = Gradient(c.width, c.height, bytes);
        RecorderPtr r;
        ASSERT_EQ(TORMEL_OK, tormel_open(Into(r), path.c_str(), c.width, c.height, 25, 1, c.options))
            << tormel_last_error();
        tormel_info info;
        ASSERT_EQ(TORMEL_OK, tormel_get_info(r.get(), &info));
        EXPECT_EQ(Size(c.codedWidth, c.codedHeight), Size(info.width, info.height));
        // The text is copied into a string here because it is checked only after tormel_finish.
        const std::string notes = tormel_get_notes(r.get());
        // This is also true for the scaled case, but that one leaves the loop before the value is
        // used.
        const bool padded = c.codedWidth != c.width || c.codedHeight != c.height;
        // The same picture is written twice: the first one read back is measured against the
        // source, the second is used to look at the padding.
        for (int n = 0; n < 2; ++n)
            ASSERT_EQ(TORMEL_OK, tormel_write(r.get(), picture.data(), c.width * bytes, c.format, c.width, c.height,
                                              TORMEL_NEXT_FRAME))
                << tormel_last_error();
        ASSERT_EQ(TORMEL_OK, tormel_finish(r.get())) << tormel_last_error();
        const VideoInfo v = ReadVideo(path);
        // This has to stop the test on failure, as both pictures are indexed below.
        ASSERT_EQ(2u, v.pictures.size());
        EXPECT_EQ(Size(c.codedWidth, c.codedHeight), Size(v.width, v.height));
        if (c.psnr == 0) {  // scaled: the padding only
            EXPECT_NE(notes.find("size: 33x25 padded to 34x26, the last column and row repeated"), std::string::npos)
                << notes;
            const std::vector<uint8_t> &got = v.pictures[0].bgr;
            // Column 32 is the last scaled one and 33 the added one, in rows 34 pixels wide. Green
            // is compared with a tolerance of 6 because lossy coding may change the two slightly
            // differently.
            for (int y = 0; y < 25; ++y)
                EXPECT_NEAR(got[(y * 34 + 32) * 3 + 1], got[(y * 34 + 33) * 3 + 1], 6) << "row " << y;
            continue;
        }
        // Only the picture's own pixels are measured; the padding has no counterpart in the
        // source.
        const std::vector<uint8_t> own = Crop(v.pictures[0].bgr, v.width, c.width, c.height);
        EXPECT_GT(Psnr(own, AsBgr(picture, bytes, rgb)), c.psnr);
        if (!padded) {
            EXPECT_EQ(notes.find("padded"), std::string::npos) << notes;
            continue;
        }
        EXPECT_NE(notes.find("size: " + Size(c.width, c.height) + " padded to " + Size(c.codedWidth, c.codedHeight)),
                  std::string::npos)
            << notes;
        // The added column and row repeat the bright last ones.
        const std::vector<uint8_t> &got = v.pictures[1].bgr;
        // Column c.width is the first one past the source, for example 65 in a picture 66 wide.
        // Red there must exceed 220; inside the source it is 120 for BGR input and below 200 for
        // RGB input, so repeating any column but the last would fail.
        if (c.codedWidth > c.width) {
            for (int y = 0; y < c.height; y += 7) EXPECT_GT(got[(y * v.width + c.width) * 3 + 2], 220) << "row " << y;
        }
        // The added row is the one at index c.height. Its corner, past c.width, is not looked at.
        if (c.codedHeight > c.height) {
            for (int x = 0; x < c.width; x += 7)
                EXPECT_GT(got[(c.height * v.width + x) * 3 + 2], 220) << "column " << x;
        }
    }
}

TEST(OddSizes, RefusedWithoutPadding) {
    TempDir dir;
    const std::string path = dir.file("o.mkv");
    RecorderPtr r;
    // ffv1 takes 65x49 as it is when pad is not given, but pad=0 demands even sizes whatever the
    // codec, so both options must fail alike.
    for (const char *options : {"pad=0", "pad=0:codec=ffv1"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(TORMEL_E_ARGUMENT, tormel_open(Into(r), path.c_str(), 65, 48, 25, 1, options));
        EXPECT_NE(std::string(tormel_last_error()).find("65x48 is not positive and even"), std::string::npos)
            << tormel_last_error();
    }
    // An even size needs no padding, so pad=0 lets it through, with the same r and path that the
    // refused opens were given.
    EXPECT_EQ(TORMEL_OK, tormel_open(Into(r), path.c_str(), 64, 48, 25, 1, "pad=0")) << tormel_last_error();
    // The five exports' recordings stay even, as they always were.
}

struct TimedCase {
    const char *name;
    const char *file;
    const char *options;  // time_base=1/Units, more
    // Must equal the denominator of time_base in options: the expected note, the period and the
    // tolerance are all computed from it.
    int64_t units;        // per second
    std::vector<int64_t> times;  // TORMEL_NEXT_FRAME: one picture at 30/s after the last
};

// Irregular times in a unit of the host's, read back within one unit; the
// rate given is the nominal one, and TORMEL_NEXT_FRAME comes one picture at
// that rate after the last.
TEST(TimeBase, IrregularTimesReadBackWithinOneUnit) {
    // The gaps of 33, 37, 30 and 900 ms fit no constant rate, so times rebuilt from a picture
    // count would fail.
    const std::vector<int64_t> ms = {0, 33, 70, 100, 1000, TORMEL_NEXT_FRAME};
    // The avi row uses 1/30 because that container can only count periods of its rate, here 30 per
    // second, and the gif row uses its own unit of 1/100 s. At 1/90000 the time 2999 lies one unit
    // off the regular period of 3000.
    const TimedCase cases[] = {
        {"Mp4", "a.mp4", "time_base=1/1000", 1000, ms},
        {"Matroska", "b.mkv", "time_base=1/1000", 1000, ms},
        {"Webm", "c.webm", "time_base=1/1000", 1000, ms},
        {"Mov", "d.mov", "time_base=1/1000", 1000, ms},
        {"MpegTs", "e.ts", "time_base=1/1000:codec=libx264", 1000, ms},
        {"MpegTsAt90kHz", "g.ts", "time_base=1/90000:codec=libx264", 90000, {0, 2999, 6300, 9000, 90000}},
        {"AviAtItsRate", "h.avi", "time_base=1/30", 30, {0, 1, 2, 3, 30, TORMEL_NEXT_FRAME}},
        {"GifInHundredths", "i.gif", "time_base=1/100", 100, {0, 3, 7, 10, 100, TORMEL_NEXT_FRAME}},
    };
    for (const TimedCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(c.file);
        RecorderPtr r;
        ASSERT_EQ(TORMEL_OK, tormel_open(Into(r), path.c_str(), 64, 48, 30, 1, c.options)) << tormel_last_error();
        EXPECT_NE(std::string(tormel_get_notes(r.get())).find("times: in 1/" + std::to_string(c.units) + " s"),
                  std::string::npos)
            << tormel_get_notes(r.get());
        const std::vector<uint8_t> picture = Gradient(64, 48, 3);
        // One picture period in whole units, rounded down: 33 at 1/1000, 3 at 1/100 and 1 at 1/30.
        // The lower limit of 1 keeps times increasing should a unit be longer than the period.
        const int64_t picturePeriod = std::max<int64_t>(1, c.units / 30);
        std::vector<int64_t> expected;
        for (int64_t t : c.times) {
            ASSERT_EQ(TORMEL_OK, tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, t))
                << tormel_last_error();
            // TORMEL_NEXT_FRAME counts from the time before it, so it must not come first in a
            // list. After 1000 ms it gives 1033.
            expected.push_back(t == TORMEL_NEXT_FRAME ? expected.back() + picturePeriod : t);
        }
        ASSERT_EQ(TORMEL_OK, tormel_finish(r.get())) << tormel_last_error();
        const VideoInfo v = ReadVideo(path, false);
        ASSERT_EQ(expected.size(), v.pictures.size());
        const double unit = 1.0 / c.units;
        // Containers may start their clock above zero, as MPEG-TS does, so times are compared
        // relative to the first picture. This works because every list starts at 0.
        const double first = v.pictures[0].pts * av_q2d(v.time_base);
        // The factor 1.001 lets an error of exactly one unit pass despite floating-point rounding.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(static_cast<double>(expected[i]) * unit,
                        v.pictures[i].pts * av_q2d(v.time_base) - first, unit * 1.001)
                << "picture " << i;
    }
}

// Parallel encoders code runs of pictures apart: each keeps its pictures'
// own times.
TEST(TimeBase, ParallelEncodersKeepEveryTime) {
    TempDir dir;
    const std::string path = dir.file("p.mp4");
    RecorderPtr r;
    // With g=10 the 40 pictures below form at least four groups, more than the three encoders
    // asked for.
    ASSERT_EQ(TORMEL_OK, tormel_open(Into(r), path.c_str(), 320, 240, 30, 1, "time_base=1/1000:g=10:encoders=3"))
        << tormel_last_error();
    tormel_info info;
    ASSERT_EQ(TORMEL_OK, tormel_get_info(r.get(), &info));
    // With a single encoder the rest would pass without testing anything parallel, so the test
    // stops here.
    ASSERT_GT(info.encoders, 1) << tormel_get_notes(r.get());
    std::vector<int64_t> times;
    // The times run 0, 38, 76, 99, 137, with gaps of 38, 38 and 23 ms. They always increase but
    // stray from a steady 30 per second: picture 2 would be at 67 ms instead of 76, far outside
    // the 1 ms allowed below.
    for (int i = 0; i < 40; ++i) times.push_back(i * 33 + (i % 3) * 5);
    for (int64_t t : times) {
        // Each picture is one flat grey taken from the low eight bits of t * 7, so 38 gives 266
        // and thus 10. The buffer is gone after each turn of the loop, so tormel_write must be
        // done with it when it returns.
        const std::vector<uint8_t> picture(320 * 240 * 3, static_cast<uint8_t>(t * 7));
        ASSERT_EQ(TORMEL_OK, tormel_write(r.get(), picture.data(), 320 * 3, TORMEL_BGR24, 320, 240, t))
            << tormel_last_error();
    }
    ASSERT_EQ(TORMEL_OK, tormel_finish(r.get())) << tormel_last_error();
    const VideoInfo v = ReadVideo(path, false);
    ASSERT_EQ(times.size(), v.pictures.size());
    // Both sides are in seconds from the first picture, whose own time is 0.
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i] / 1000.0, (v.pictures[i].pts - v.pictures[0].pts) * av_q2d(v.time_base), 0.001)
            << "picture " << i;
}

// A unit the container or encoder cannot hold has to fail at the open, before any picture is lost
// to rounding. The test of irregular times has avi accept 1/30 at this same rate and gif accept
// 1/100; here the units are finer than they can store.
TEST(TimeBase, ContainersAndEncodersThatCannotKeepTimesRefuseAtTheOpen) {
    const struct {
        const char *file, *options, *reason;
    } cases[] = {
        {"a.avi", "time_base=1/1000", "the avi container times its pictures by its rate only"},
        {"b.gif", "time_base=1/1000", "the gif container keeps times in 1/100 s, coarser than time_base=1/1000"},
        {"c.mkv", "time_base=1/90000", "the matroska container keeps times in 1/1000 s"},
        {"d.mpg", "time_base=1/1000", "mpeg1video codes one picture per period of a rate from its list"},
        {"e.mjpeg", "time_base=1/1000", "the mjpeg container stores no times"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string path = dir.file(c.file);
        RecorderPtr r;
        EXPECT_EQ(TORMEL_E_UNSUPPORTED, tormel_open(Into(r), path.c_str(), 64, 48, 30, 1, c.options));
        // The reason need only be part of the message, so text around it may change freely.
        EXPECT_NE(std::string(tormel_last_error()).find(c.reason), std::string::npos) << tormel_last_error();
    }
}

// A time equal to the last one, 40, or below it, 39, is refused, yet the recording goes on: 41 is
// still accepted after both. The first time need not be 0.
TEST(TimeBase, TimesMustIncrease) {
    TempDir dir;
    RecorderPtr r;
    ASSERT_EQ(TORMEL_OK, tormel_open(Into(r), dir.file("t.mkv").c_str(), 64, 48, 30, 1, "time_base=1/1000"));
    const std::vector<uint8_t> picture = Gradient(64, 48, 3);
    ASSERT_EQ(TORMEL_OK, tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, 40));
    EXPECT_EQ(TORMEL_E_PICTURE, tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, 40));
    EXPECT_EQ(TORMEL_E_PICTURE, tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, 39));
    ASSERT_EQ(TORMEL_OK, tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, 41));
    ASSERT_EQ(TORMEL_OK, tormel_finish(r.get()));
    // Two pictures, those at 40 and 41, show that the refused writes left nothing in the file.
    EXPECT_EQ(2u, ReadVideo(dir.file("t.mkv"), false).pictures.size());
}

}  // namespace
