// Pictures of 16 bits and of floats per component: recorded at their depth
// where the encoder has one, read back by the ffmpeg command as 16-bit
// pixels and compared; reduced with rounding where the encoder keeps 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "deep_rows.h"
#include "convert.h"
#include "recorder_ptr.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

using namespace tormel_test;

namespace {

const int W = 64, H = 48;

// Component C (0 red or grey, 1 green, 2 blue) of pixel (X, Y) of picture
// N: ramps over the whole 16-bit range, every low bit used (steps of 21),
// smooth enough for a lossy encoder at 10 bits.
uint16_t Ramp(int X, int Y, int N, int C) {
    switch (C) {
        case 0: return static_cast<uint16_t>(((X + Y * W) * 21 + N * 257) % 65536);
        case 1: return static_cast<uint16_t>(65535 - (X * 1000 + Y * 27 + N * 31) % 65536);
        default: return static_cast<uint16_t>(Y * 1390 + X * 3 + N);
    }
}

int Components(tormel_pixel_format F) {
    switch (F) {
        case TORMEL_GRAY16:
        case TORMEL_GRAYF32: return 1;
        case TORMEL_RGBA64:
        case TORMEL_BGRA64:
        case TORMEL_RGBAF32: return 4;
        default: return 3;
    }
}

bool IsFloat(tormel_pixel_format F) { return F == TORMEL_GRAYF32 || F == TORMEL_RGBF32 || F == TORMEL_RGBAF32; }

// Picture N in layout F, rows packed: 16-bit ramps, or for floats the ramp
// divided by 65535 (which scales back to the very value).
std::vector<uint8_t> Picture(tormel_pixel_format F, int N) {
    const int n = Components(F);
    const bool bgr = F == TORMEL_BGR48 || F == TORMEL_BGRA64;
    const size_t size = IsFloat(F) ? 4 : 2;
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * n * size);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < n; ++c) {
                const int component = c == 3 ? -1 : (bgr && n > 1 ? 2 - c : c);
                const uint16_t v = component < 0 ? 0x1234 : Ramp(x, y, N, component);  // alpha: ignored
                uint8_t *p = &out[((static_cast<size_t>(y) * W + x) * n + c) * size];
                if (IsFloat(F)) {
                    const float f = static_cast<float>(v / 65535.0);
                    std::memcpy(p, &f, 4);
                } else {
                    std::memcpy(p, &v, 2);
                }
            }
    return out;
}

// What the ffmpeg command decodes from Path as raw pictures of PixFmt
// (gray16le or rgb48le), as 16-bit values; empty when it fails.
std::vector<uint16_t> DecodeRaw(const std::string &Path, const char *PixFmt) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + Path + "' -f rawvideo -pix_fmt " + PixFmt + " -";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (pclose(pipe) != 0) return {};
    std::vector<uint16_t> values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return values;
}

struct Difference {
    int most = 0;
    double mean = 0;
};

// How far Decoded (pictures of Channels components, red first) is from the
// ramps of pictures 0 .. Pictures - 1.
Difference Compare(const std::vector<uint16_t> &Decoded, int Channels, int Pictures) {
    Difference d;
    double sum = 0;
    size_t i = 0;
    for (int n = 0; n < Pictures; ++n)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < Channels; ++c, ++i) {
                    const int diff = std::abs(static_cast<int>(Decoded[i]) - Ramp(x, y, n, c));
                    d.most = std::max(d.most, diff);
                    sum += diff;
                }
    d.mean = sum / static_cast<double>(i);
    return d;
}

struct DeepCase {
    const char *name;
    const char *file;
    const char *options;
    tormel_pixel_format layout;
    int pictures;
    const char *pix_fmt;  // the stream's, as read back
    int most;             // the largest difference allowed, in 16-bit levels
    double mean;          // the mean difference allowed
};

void PrintTo(const DeepCase &C, std::ostream *Out) { *Out << C.name; }

class DeepPictures : public ::testing::TestWithParam<DeepCase> {
protected:
    TempDir dir;
};

// The layout's name for the option layout=.
std::string LayoutName(tormel_pixel_format F) {
    const tormel::PixelLayout *l = tormel::LayoutOf(F);
    return l ? l->name : "?";
}

TEST_P(DeepPictures, ReadBackAtTheirDepth) {
    const DeepCase &c = GetParam();
    const std::string encoder = std::string(c.options).substr(6, std::string(c.options).find(':') - 6);
    if (!avcodec_find_encoder_by_name(encoder.c_str())) GTEST_SKIP() << "this FFmpeg has no " << encoder;
    const std::string path = dir.file(c.file);
    const std::string options = std::string(c.options) + ":layout=" + LayoutName(c.layout);
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), path.c_str(), W, H, 25, 1, options.c_str()), TORMEL_OK) << tormel_last_error();
    for (int n = 0; n < c.pictures; ++n) {
        const std::vector<uint8_t> pixels = Picture(c.layout, n);
        const ptrdiff_t stride = static_cast<ptrdiff_t>(pixels.size() / H);
        ASSERT_EQ(tormel_write(r.get(), pixels.data(), stride, c.layout, W, H, TORMEL_NEXT_FRAME), TORMEL_OK)
            << tormel_last_error();
    }
    const std::string notes = tormel_get_notes(r.get());
    ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
    const int bits = av_pix_fmt_desc_get(av_get_pix_fmt(c.pix_fmt))->comp[0].depth;
    EXPECT_NE(notes.find("pixels: " + LayoutName(c.layout) + " pictures kept at " + std::to_string(bits) +
                         " bits (" + c.pix_fmt + ")"),
              std::string::npos)
        << notes;

    const VideoInfo info = ReadVideo(path, false);
    ASSERT_TRUE(info.opened);
    EXPECT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.pix_fmt)), c.pix_fmt);
    const int channels = Components(c.layout) == 1 ? 1 : 3;
    const std::vector<uint16_t> decoded = DecodeRaw(path, channels == 1 ? "gray16le" : "rgb48le");
    ASSERT_EQ(decoded.size(), static_cast<size_t>(W) * H * channels * c.pictures);
    const Difference d = Compare(decoded, channels, c.pictures);
    EXPECT_LE(d.most, c.most) << "mean difference " << d.mean;
    EXPECT_LE(d.mean, c.mean);
}

// Lossless encoders give back every bit; 10-bit encoders (made lossless
// where they can be) are within what 10 bits of limited-range YUV hold:
// 65535 / 876 / 2, about 37 levels, 40 measured (62 for ProRes HQ), where 8
// bits are off by 500 and 150 on average.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DeepPictures,
    ::testing::Values(
        // The OpenCV writer suite's 16-bit case: 30 grey pictures, FFV1, AVI and Matroska.
        DeepCase{"Gray16FfV1Avi", "grey.avi", "codec=ffv1", TORMEL_GRAY16, 30, "gray16le", 0, 0},
        DeepCase{"Gray16FfV1Mkv", "grey.mkv", "codec=ffv1", TORMEL_GRAY16, 30, "gray16le", 0, 0},
        DeepCase{"Rgb48FfV1", "colour.mkv", "codec=ffv1", TORMEL_RGB48, 3, "gbrp16le", 0, 0},
        DeepCase{"Bgr48FfV1", "colour.mkv", "codec=ffv1", TORMEL_BGR48, 3, "gbrp16le", 0, 0},
        DeepCase{"Rgba64FfV1", "colour.mkv", "codec=ffv1", TORMEL_RGBA64, 3, "gbrp16le", 0, 0},
        DeepCase{"Gray16Png", "grey.mov", "codec=png", TORMEL_GRAY16, 3, "gray16be", 0, 0},
        DeepCase{"Rgb48Png", "colour.mov", "codec=png", TORMEL_RGB48, 3, "rgb48be", 0, 0},
        DeepCase{"Bgra64Png", "colour.mov", "codec=png", TORMEL_BGRA64, 3, "rgb48be", 0, 0},
        DeepCase{"Rgb48Tiff", "colour.mov", "codec=tiff", TORMEL_RGB48, 2, "rgb48le", 0, 0},
        DeepCase{"GrayF32FfV1", "grey.mkv", "codec=ffv1", TORMEL_GRAYF32, 3, "gray16le", 0, 0},
        DeepCase{"RgbF32Png", "colour.mov", "codec=png", TORMEL_RGBF32, 3, "rgb48be", 0, 0},
        DeepCase{"RgbaF32FfV1", "colour.mkv", "codec=ffv1", TORMEL_RGBAF32, 3, "gbrp16le", 0, 0},
        DeepCase{"Gray16X264", "grey.mp4", "codec=libx264:qp=0", TORMEL_GRAY16, 3, "yuv420p10le", 64, 24},
        DeepCase{"Gray16X265", "grey.mp4", "codec=libx265:x265-params=lossless=1\\:log-level=error:preset=ultrafast",
                 TORMEL_GRAY16, 3, "yuv420p10le", 64, 24},
        DeepCase{"Gray16Vp9", "grey.webm", "codec=libvpx-vp9:lossless=1:deadline=realtime:cpu-used=8",
                 TORMEL_GRAY16, 3, "yuv420p10le", 64, 24},
        DeepCase{"GrayF32ProRes", "grey.mov", "codec=prores_ks:profile=3", TORMEL_GRAYF32, 3, "yuv422p10le",
                 96, 24}),
    [](const ::testing::TestParamInfo<DeepCase> &I) { return std::string(I.param.name); });

// The C++ Writer takes the layouts as they are: 16-bit grey through FFV1,
// every bit read back.
TEST(DeepPixelNotes, WriterRecordsSixteenBitGrey) {
    TempDir dir;
    const std::string path = dir.file("writer.mkv");
    {
        tormel::Writer video(path, W, H, tormel::Rate{25, 1}, "codec=ffv1:layout=gray16");
        for (int n = 0; n < 2; ++n) video.write(Picture(TORMEL_GRAY16, n).data(), W * 2, TORMEL_GRAY16);
        EXPECT_STREQ(video.info().pixel_format, "gray16le");
        video.finish();
    }
    const std::vector<uint16_t> decoded = DecodeRaw(path, "gray16le");
    ASSERT_EQ(decoded.size(), static_cast<size_t>(W) * H * 2);
    EXPECT_EQ(Compare(decoded, 1, 2).most, 0);
}

// An encoder without a format of more than 8 bits gets the pictures reduced
// with rounding, and the notes say so; an encoder's format named by the host
// is kept, also of 8 bits.
TEST(DeepPixelNotes, EightBitEncodersSayTheyReduce) {
    TempDir dir;
    struct Row {
        const char *options;
        const char *note;
    } rows[] = {
        {"codec=mpeg4:layout=rgb48",
         "pixels: rgb48 pictures reduced to 8 bits with rounding (yuv420p): mpeg4 takes no pixel format of more than "
         "8 bits"},
        {"codec=libx264:pixel_format=yuv420p:layout=gray16",
         "pixels: gray16 pictures reduced to 8 bits with rounding (yuv420p): the option pixel_format=yuv420p has 8 "
         "bits"},
        {"codec=libx264:pixel_format=yuv444p10le:layout=rgbf32", "pixels: rgbf32 pictures kept at 10 bits (yuv444p10le)"},
        {"codec=prores_ks:layout=bgr48", "pixels: bgr48 pictures kept at 10 bits (yuv422p10le)"},
        {"codec=tiff:format=mov:layout=gray16", "pixels: gray16 pictures kept at 16 bits (gray16le)"},
        {"codec=libaom-av1:cpu-used=8:encoders=1:threads=1:layout=rgba64",
         "pixels: rgba64 pictures kept at 10 bits (yuv420p10le)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.options);
        const std::string options = row.options;
        if (!avcodec_find_encoder_by_name(options.substr(6, options.find(':') - 6).c_str())) continue;
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), dir.file("out.mkv").c_str(), 64, 64, 25, 1, row.options), TORMEL_OK)
            << tormel_last_error();
        EXPECT_NE(std::string(tormel_get_notes(r.get())).find(row.note), std::string::npos) << tormel_get_notes(r.get());
    }
    // Without layout= the pictures' depth is not asked for: no such line.
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), dir.file("plain.mkv").c_str(), W, H, 25, 1, "codec=ffv1"), TORMEL_OK);
    EXPECT_EQ(std::string(tormel_get_notes(r.get())).find("pixels:"), std::string::npos);
}

TEST(DeepPixelNotes, UnknownLayoutIsRefusedWithTheNames) {
    TempDir dir;
    RecorderPtr r;
    EXPECT_EQ(tormel_open(Into(r), dir.file("out.mkv").c_str(), W, H, 25, 1, "layout=rgb96"), TORMEL_E_OPTION);
    EXPECT_NE(std::string(tormel_last_error()).find("option 'layout' takes one of bgr24, rgb24, bgra, rgba, gray, "
                                                    "gray16, rgb48, bgr48, rgba64, bgra64, grayf32, rgbf32, rgbaf32"),
              std::string::npos)
        << tormel_last_error();
}

// A 16-bit picture written into a recording of 8 bits comes out as its
// values / 257 rounded, where libswscale would have dithered them: every
// 16-bit value through the grey converter, and through the BGR reordering.
TEST(DeepPixelRows, SixteenBitsReduceToTheNearestEightBitLevel) {
    const int width = 256, height = 256;  // every 16-bit value once
    std::vector<uint16_t> grey(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint16_t>(i);
    tormel::PictureConverterPtr conv(tormel::PictureConverterAlloc(width, height, AV_PIX_FMT_GRAY16, width, height,
                                                                   AV_PIX_FMT_GRAY8, 4));
    ASSERT_TRUE(conv);
    tormel::FramePtr out(tormel::NewPicture(AV_PIX_FMT_GRAY8, width, height));
    ASSERT_TRUE(out);
    ASSERT_TRUE(tormel::ConvertRows(conv.get(), reinterpret_cast<const uint8_t *>(grey.data()), width * 2, out.get()));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = y * width + x;
            const int nearest = static_cast<int>(std::floor(v / 257.0 + 0.5));
            wrong += out->data[0][y * out->linesize[0] + x] != nearest;
        }
    EXPECT_EQ(wrong, 0);

    // BGRA64 into BGR24: alpha dropped, blue, green, red each rounded; odd
    // width, the last pixel repeated after the row.
    const uint16_t pixels[3][4] = {{0, 128, 129, 9}, {65535, 65407, 65406, 0}, {257 * 7 + 128, 257 * 7 + 129, 1, 2}};
    uint8_t row[4 * 3];
    tormel::ReduceRow(AV_PIX_FMT_BGRA64, reinterpret_cast<const uint8_t *>(pixels), row, 3);
    const uint8_t expected[12] = {0, 0, 1, 255, 255, 254, 7, 8, 0, 7, 8, 0};
    EXPECT_EQ(std::vector<uint8_t>(row, row + 12), std::vector<uint8_t>(expected, expected + 12));
}

// Floats: scaled with rounding, clipped into [0, 1], NaN as 0.
TEST(DeepPixelRows, FloatsScaleWithRoundingAndClip) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;
        uint16_t at16;
        uint8_t at8;
    } rows[] = {
        {0.0f, 0, 0},         {1.0f, 65535, 255},      {0.5f, 32768, 128},       {-0.25f, 0, 0},
        {1.75f, 65535, 255},  {inf, 65535, 255},       {-inf, 0, 0},            {nan, 0, 0},
        {1.0f / 65535, 1, 0}, {0.49f / 65535, 0, 0},   {127.5f / 255, 32768, 128},
        {127.49f / 255, 32765, 127},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        const float grey[2] = {row.value, 0.0f};
        uint16_t at16[2];
        uint8_t at8[2];
        tormel::ScaleFloatRow(reinterpret_cast<const uint8_t *>(grey), 1, reinterpret_cast<uint8_t *>(at16), 1, 16);
        tormel::ScaleFloatRow(reinterpret_cast<const uint8_t *>(grey), 1, at8, 1, 8);
        EXPECT_EQ(at16[0], row.at16);
        EXPECT_EQ(at8[0], row.at8);
    }
    // RGBA into BGR24 and RGB48: red first in, alpha dropped.
    const float rgba[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    uint8_t bgr[3];
    uint16_t rgb48[3];
    tormel::ScaleFloatRow(reinterpret_cast<const uint8_t *>(rgba), 4, bgr, 1, 8);
    tormel::ScaleFloatRow(reinterpret_cast<const uint8_t *>(rgba), 4, reinterpret_cast<uint8_t *>(rgb48), 1, 16);
    EXPECT_EQ(std::vector<int>(bgr, bgr + 3), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(std::vector<int>(rgb48, rgb48 + 3), (std::vector<int>{65535, 32768, 0}));
}

}  // namespace
