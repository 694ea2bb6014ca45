// Recording pictures: end to end through each kind of file, results, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "faulty_picture.h"
#include "simulated_host.h"
#include "nothing_open_test.h"
#include "recording_helpers.h"
#include "temp_dir.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace tormel_test;

namespace {

using AddFrame = NothingOpenTest;

// The picture Paint draws for number N, as BGR24 bytes.
std::vector<uint8_t> Expected(int32_t Width, int32_t Height, int N) {
    tormel::Bitmap b(Width, Height);
    Paint(b, N);
    return std::vector<uint8_t>(b.row(0), b.row(0) + b.stride() * Height);
}

double Seconds(int64_t Pts, AVRational Tb) { return static_cast<double>(Pts) * Tb.num / Tb.den; }

}  // namespace

struct EndToEndCase {
    const char *name;
    bool compressed;
    const char *codec;
    double minPsnr;  // a row shifted, red and blue swapped, or the next picture: 26 dB or less
    bool tagged;  // the container carries the colour matrix and range
    // MPEG program streams time only the packets that start a PES packet; the
    // picture the decoder hands over last, at the drain, has no time stamp.
    bool lastUntimed;
};

// Printed by GoogleTest when a case fails.
static void PrintTo(const EndToEndCase &R, std::ostream *Os) { *Os << R.name; }

using EndToEnd = NothingOpenTestP<EndToEndCase>;

TEST_P(EndToEnd, EveryPictureComesBackAtItsTimeWithItsPixels) {
    const EndToEndCase &c = GetParam();
    const int32_t width = 128, height = 96;
    const int count = 40;  // more than any of these encoders holds back
    const std::string path = dir_.file(c.name);
    ASSERT_TRUE(Open(path, height, width, 25, c.compressed));
    EXPECT_EQ(AddPictures(count, width, height), count);
    FFWriteFile();

    VideoInfo info = ReadVideo(path);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_FALSE(info.decode_errors);
    ASSERT_EQ(info.pictures.size(), static_cast<size_t>(count));
    const double start = Seconds(info.pictures[0].pts, info.time_base);  // MPEG streams start late
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        if (!(c.lastUntimed && n == count - 1)) {
            EXPECT_NEAR(Seconds(info.pictures[n].pts, info.time_base) - start, n * 0.04, 1e-3);
        }
        EXPECT_GE(Psnr(info.pictures[n].bgr, Expected(width, height, n)), c.minPsnr);
    }
    if (c.tagged) {
        EXPECT_EQ(info.color_space, AVCOL_SPC_SMPTE170M);
        EXPECT_EQ(info.color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(info.color_primaries, AVCOL_PRI_UNSPECIFIED);
        EXPECT_EQ(info.color_trc, AVCOL_TRC_UNSPECIFIED);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EndToEnd,
                         ::testing::Values(EndToEndCase{"h264.mp4", true, "h264", 33, true, false},
                                           EndToEndCase{"mpeg4.avi", true, "mpeg4", 33, false, false},
                                           EndToEndCase{"mpeg1.mpg", true, "mpeg1video", 33, false, true},
                                           EndToEndCase{"h264.mkv", true, "h264", 33, true, false},
                                           EndToEndCase{"raw.avi", false, "rawvideo", 36, false, false}),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(AddFrame, TopRowStaysOnTopAndColoursKeepTheirPlace) {
    // Red top half, blue bottom half: a flipped picture or swapped red and
    // blue both fail.
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "h264" : "raw");
        const std::string path = dir_.file(compressed ? "halves.mp4" : "halves.avi");
        tormel::Bitmap b(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) y < 32 ? b.setPixel(x, y, 255, 0, 0) : b.setPixel(x, y, 0, 0, 255);
        ASSERT_TRUE(Open(path, 64, 64, 25, compressed));
        TBitmap v = b.view();
        EXPECT_EQ(FFAddFrame(&v, 0), -11);
        FFWriteFile();
        VideoInfo info = ReadVideo(path);
        ASSERT_EQ(info.pictures.size(), 1u);
        const uint8_t *top = &info.pictures[0].bgr[(8 * 64 + 32) * 3];
        const uint8_t *bottom = &info.pictures[0].bgr[(56 * 64 + 32) * 3];
        EXPECT_GT(top[2], 200);  // red
        EXPECT_LT(top[0], 60);
        EXPECT_GT(bottom[0], 200);  // blue
        EXPECT_LT(bottom[2], 60);
    }
}

TEST_F(AddFrame, A32BitPictureIsConvertedByThePictureItself) {
    tormel::Bitmap b(32, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) b.setPixel(x, y, 10, 200, 30);
    ASSERT_TRUE(Open(dir_.file("p.avi"), 32, 32, 25, false));
    TBitmap v = b.view();
    EXPECT_EQ(FFAddFrame(&v, 0), -11);
    EXPECT_EQ(b.bitsPerPixel(), 24);  // the host sees its picture converted
    EXPECT_EQ(b.row(31)[31 * 3 + 1], 200);
    FFWriteFile();
    VideoInfo info = ReadVideo(dir_.file("p.avi"));
    ASSERT_EQ(info.pictures.size(), 1u);
    EXPECT_NEAR(info.pictures[0].bgr[1], 200, 4);
}

TEST_F(AddFrame, NormalPictureReturnsEagainAlsoWhenPacketsWereWritten) {
    // Uncompressed: every picture is written during its own call.
    ASSERT_TRUE(Open(dir_.file("r.avi"), 16, 16, 25, false));
    tormel::Bitmap b(16, 16);
    TBitmap v = b.view();
    for (int n = 0; n < 3; ++n) {
        int64_t before = avio_tell(tormel::ProcessRecorder()->format_context()->pb) + tormel::ProcessRecorder()->format_context()->pb->buf_ptr -
                         tormel::ProcessRecorder()->format_context()->pb->buffer;
        EXPECT_EQ(FFAddFrame(&v, n), -11);
        int64_t after = avio_tell(tormel::ProcessRecorder()->format_context()->pb) + tormel::ProcessRecorder()->format_context()->pb->buf_ptr -
                        tormel::ProcessRecorder()->format_context()->pb->buffer;
        EXPECT_GT(after, before);
    }
    // H.264 holds the first pictures back: nothing written, still -11.
    ASSERT_TRUE(Open(dir_.file("h.mp4"), 16, 16, 25, true));
    EXPECT_EQ(FFAddFrame(&v, 0), -11);
}

TEST_F(AddFrame, RefusalsChangeNothing) {
    tormel::Bitmap b(16, 16);
    TBitmap v = b.view();
    EXPECT_EQ(FFAddFrame(&v, 0), -6);  // nothing open
    EXPECT_TRUE(AllHandlesNull());

    ASSERT_TRUE(Open(dir_.file("r.mp4"), 16, 16, 25, true));
    EXPECT_EQ(FFAddFrame(nullptr, 0), -6);
    TBitmap partial = v;
    partial.ScanLine = nullptr;
    EXPECT_EQ(FFAddFrame(&partial, 0), -6);
    for (auto size : {std::pair<int, int>{18, 16}, {16, 14}, {32, 32}, {0, 0}}) {
        tormel::Bitmap other(size.first, size.second);
        TBitmap o = other.view();
        EXPECT_EQ(FFAddFrame(&o, 0), -6);
    }
    EXPECT_FALSE(AllHandlesNull());  // still recording
    EXPECT_EQ(AddPictures(3, 16, 16), 3);
    FFWriteFile();
    EXPECT_EQ(ReadVideo(dir_.file("r.mp4"), false).pictures.size(), 3u);
}

// The host is asked in a fixed order, which a host whose operations have
// side effects may rely on: its pixel format, its height, then its width,
// before any row.
TEST_F(AddFrame, HostIsAskedHeightThenWidth) {
    std::vector<uint8_t> pixels(16 * 16 * 3, 7);
    SimulatedHost host(16, 16, RowsAt(pixels.data(), 16 * 3));
    TBitmap v = host.View();
    ASSERT_TRUE(Open(dir_.file("order.avi"), 16, 16, 25, false));
    EXPECT_EQ(FFAddFrame(&v, 0), -11);
    EXPECT_EQ(host.Calls(), "format height width row");
}

TEST_F(AddFrame, FailedStepKeepsWhatWasRecorded) {
    struct Row {
        const char *why;
        HostFault fault;
    } rows[] = {{"pixel format", HostFault::SetPixelFormat}, {"scan line", HostFault::EveryRow}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.why);
        const std::string path = dir_.file(std::string(r.why) + ".mp4");
        ASSERT_TRUE(Open(path, 32, 32, 25, true));
        ASSERT_EQ(AddPictures(20, 32, 32), 20);
        FaultyPicture bad{tormel::Bitmap(32, 32), r.fault};
        TBitmap v = bad.view();
        EXPECT_EQ(FFAddFrame(&v, 20), -6);
        EXPECT_TRUE(AllHandlesNull());
        EXPECT_EQ(AddPictures(1, 32, 32, 21), 0);  // closed: later pictures are refused

        VideoInfo info = ReadVideo(path);
        ASSERT_EQ(info.pictures.size(), 20u);  // finished: trailer written, encoder drained
        EXPECT_GE(Psnr(info.pictures[19].bgr, Expected(32, 32, 19)), 30);
        ASSERT_TRUE(Open(dir_.file("after.avi"), 16, 16, 25, false));  // a new recording works
        FFWriteFile();
    }
}

// A number not greater than the last is refused, the recording goes on, and
// the file holds exactly the pictures accepted.
TEST_F(AddFrame, FrameNumbersThatRepeatOrGoBackAreRefused) {
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "h264" : "raw");
        const std::string path = dir_.file(compressed ? "back.mp4" : "back.avi");
        ASSERT_TRUE(Open(path, 32, 32, 25, compressed));
        ASSERT_EQ(AddPictures(5, 32, 32), 5);
        tormel::Bitmap b(32, 32);
        Paint(b, 99);
        TBitmap v = b.view();
        for (int32_t n : {4, 2, 0, -5}) EXPECT_EQ(FFAddFrame(&v, n), -6) << n;
        EXPECT_TRUE(tormel::RecordingOpen());
        FFWriteFile();
        VideoInfo info = ReadVideo(path);
        ASSERT_EQ(info.pictures.size(), 5u);
        for (int n = 0; n < 5; ++n) EXPECT_GE(Psnr(info.pictures[n].bgr, Expected(32, 32, n)), 30) << n;
    }
}
