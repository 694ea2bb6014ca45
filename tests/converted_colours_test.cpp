// The converter's colours: every matrix and range it is asked for gives the
// levels of that matrix's equations, in bands as in the whole picture, and
// the colours libswscale gives by default stay the very bytes of today's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "ffmpeg_ptr.h"
#include "frame_difference.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace tormel;
using tormel_test::FirstDifference;

namespace {

// A matrix by its luma weights of red and blue (the ITU recommendations).
struct Matrix {
    AVColorSpace space;
    // Green has no field of its own: the three weights add up to 1, so Expected takes it as 1 - kr
    // - kb, 0.7152 for BT.709.
    double kr, kb;
};
// SMPTE170M and BT470BG carry the same weights, so both must give the same levels; they are listed
// apart because the converter is handed the enumerator, not the weights.
const Matrix kMatrices[] = {{AVCOL_SPC_BT709, 0.2126, 0.0722},     {AVCOL_SPC_SMPTE170M, 0.299, 0.114},
                            {AVCOL_SPC_BT470BG, 0.299, 0.114},     {AVCOL_SPC_BT2020_NCL, 0.2627, 0.0593},
                            {AVCOL_SPC_SMPTE240M, 0.212, 0.087},   {AVCOL_SPC_FCC, 0.30, 0.11}};
// MPEG is the limited range, luma 16..235 and chroma 16..240; JPEG is the full range, 0..255 for
// both.
const AVColorRange kRanges[] = {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG};

struct Levels {
    int y, u, v;
};

// The levels of RGB (0..255) by the matrix's equations, in Range.
Levels Expected(const Matrix &M, AVColorRange Range, int R, int G, int B) {
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    // The weights sum to 1, so any grey has y equal to its own value under every matrix, and u and
    // v come out 0.
    const double y = M.kr * r + (1 - M.kr - M.kb) * g + M.kb * b;
    // The divisors bring both differences into -0.5..0.5: pure blue has y = kb, so u = (1 - kb) /
    // (2 * (1 - kb)) = 0.5.
    const double u = (b - y) / (2 * (1 - M.kb)), v = (r - y) / (2 * (1 - M.kr));
    const bool full = Range == AVCOL_RANGE_JPEG;
    // The clamp comes before the rounding and is needed in full range, where pure blue gives 128 +
    // 255 * 0.5 = 255.5, which would round to 256 and fit no byte.
    auto level = [](double x) { return static_cast<int>(std::lround(std::fmin(255, std::fmax(0, x)))); };
    // Pure red in BT.709, limited range: y is 16 + 219 * 0.2126 = 62.56, so 63; u is 128 - 25.66,
    // so 102; v is 128 + 112 = 240.
    return {level(full ? 255 * y : 16 + 219 * y), level(128 + (full ? 255 : 224) * u),
            level(128 + (full ? 255 : 224) * v)};
}

std::vector<uint8_t> Plain(int Width, int Height, int R, int G, int B) {
    std::vector<uint8_t> bgr(static_cast<size_t>(Width) * Height * 3);
    // Bytes go blue, green, red to match AV_PIX_FMT_BGR24, with no padding, so callers pass Width
    // * 3 as the stride.
    for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = B, bgr[i + 1] = G, bgr[i + 2] = R;
    return bgr;
}

// The levels at (X, Y) of a frame in a planar YUV format or NV12.
Levels At(const AVFrame *F, int X, int Y) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(F->format));
    // The shifts turn a luma position into its chroma sample: 4:2:0 halves both, 4:2:2 only the
    // column, 4:4:4 neither. Row 255 of a 4:2:0 frame reads chroma row 127.
    const int cx = X >> desc->log2_chroma_w, cy = Y >> desc->log2_chroma_h;
    const int y = F->data[0][Y * F->linesize[0] + X];
    // NV12 keeps u and v as alternating bytes in plane 1, hence the doubled column; there is no
    // third plane to read.
    if (F->format == AV_PIX_FMT_NV12)
        return {y, F->data[1][cy * F->linesize[1] + 2 * cx], F->data[1][cy * F->linesize[1] + 2 * cx + 1]};
    return {y, F->data[1][cy * F->linesize[1] + cx], F->data[2][cy * F->linesize[2] + cx]};
}

std::string Describe(const Matrix &M, AVColorRange Range, AVPixelFormat Format) {
    return std::string(av_color_space_name(M.space)) + " " + av_color_range_name(Range) + " " +
           av_get_pix_fmt_name(Format);
}

const AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12};

}  // namespace

// Pure primaries, white, black and greys: the matrix's levels, rounded when
// exact (within one otherwise), in every range, whole and in bands, for every
// format the encoders take.
TEST(ConvertedColoursTest, PlainColoursGiveTheMatrixLevels) {
    const int colours[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 255},
                              {0, 0, 0},     {128, 128, 128}, {64, 64, 64},    {192, 192, 192}};
    const int width = 64, height = 256;
    for (const Matrix &m : kMatrices)
        for (AVColorRange range : kRanges)
            for (AVPixelFormat format : kFormats)
                for (int bands : {1, 4})
                    for (bool exact : {false, true}) {
                    PictureConverterPtr conv =
                        PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, bands,
                                              ConvertedColours{m.space, range, exact});
                    // With exact set, the converter must hit the rounded equations to the level;
                    // without it, one level either way is accepted.
                    const int tolerance = exact ? 0 : 1;
                    ASSERT_TRUE(conv);
                    FramePtr out(NewPicture(format, width, height));
                    // One converter and one output frame serve all eight colours, so anything
                    // carried over from the colour before shows up as wrong levels.
                    for (const auto &c : colours) {
                        SCOPED_TRACE(Describe(m, range, format) + (exact ? " exact " : " ") + std::to_string(bands) +
                                     " bands, RGB " +
                                     std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
                        const std::vector<uint8_t> bgr = Plain(width, height, c[0], c[1], c[2]);
                        ASSERT_TRUE(ConvertRows(conv.get(), bgr.data(), width * 3, out.get()));
                        const Levels want = Expected(m, range, c[0], c[1], c[2]);
                        // The first and last rows lie in the first and last band however the
                        // picture is split; the middle row adds one from the inside.
                        for (int y : {0, height / 2, height - 1}) {
                            const Levels got = At(out.get(), width / 2, y);
                            EXPECT_NEAR(got.y, want.y, tolerance) << "row " << y;
                            EXPECT_NEAR(got.u, want.u, tolerance) << "row " << y;
                            EXPECT_NEAR(got.v, want.v, tolerance) << "row " << y;
                        }
                    }
                }
}

// Bands give the bytes of the whole picture in every matrix and range, for
// pictures of gradients, edges and noise.
TEST(ConvertedColoursTest, BandsEqualTheWholePicture) {
    // The second and third sizes halve to odd numbers (321 by 241, 49 by 383), so the subsampled
    // planes have odd dimensions there, while every luma size stays even.
    const int sizes[][2] = {{640, 480}, {642, 482}, {98, 766}};
    for (const auto &size : sizes) {
        const int width = size[0], height = size[1];
        std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
        // A fixed seed gives the same noise on every run, so a failure can be repeated.
        unsigned s = 5;
        for (size_t i = 0; i < bgr.size(); ++i) {
            s = s * 1103515245u + 12345u;
            // x counts bytes within the row, not pixels: the 24 in the next line is 8 pixels wide.
            const size_t x = i % (width * 3), y = i / (width * 3);
            // A ramp, a checkerboard of 8 by 16 pixels with steps of 90, and noise of 0..31 from
            // the top five bits. The cast wraps the sum modulo 256, which adds more hard edges.
            bgr[i] = static_cast<uint8_t>(x * 5 + y * 3 + ((x / 24 + y / 16) % 2) * 90 + (s >> 27));
        }
        for (const Matrix &m : kMatrices)
            for (AVColorRange range : kRanges)
                for (AVPixelFormat format : kFormats) {
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " +
                                 Describe(m, range, format));
                    const ConvertedColours colours{m.space, range};
                    PictureConverterPtr whole =
                        PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, 1, colours);
                    PictureConverterPtr banded =
                        PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, 5, colours);
                    ASSERT_TRUE(whole && banded);
                    // Without this check a converter that fell back to a single band would make
                    // the comparison below pass while proving nothing about bands.
                    EXPECT_GT(PictureConverterBands(banded.get()), 1);
                    FramePtr a(NewPicture(format, width, height)), b(NewPicture(format, width, height));
                    ASSERT_TRUE(ConvertRows(whole.get(), bgr.data(), width * 3, a.get()));
                    ASSERT_TRUE(ConvertRows(banded.get(), bgr.data(), width * 3, b.get()));
                    EXPECT_EQ(FirstDifference(b.get(), 0, 0, a.get()), "");
                }
    }
}

// Asked for libswscale's own colours (BT.601, limited range; full range for
// the JPEG formats), the converter gives the bytes of the converter that is
// asked nothing, which is what the five exports have always written.
TEST(ConvertedColoursTest, DefaultColoursAskedForAreTheDefaultBytes) {
    const int width = 320, height = 256;
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    // 960 is the bytes in a row (320 * 3), and the division comes first, so each row is shifted by
    // a further 13. Row 1 starts at (960 * 7 + 13) % 256 = 77.
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7 + i / 960 * 13);
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        // The range has to follow the format, as YUVJ420P is full range by definition while the
        // other two default to limited.
        const ConvertedColours asked{AVCOL_SPC_SMPTE170M, ConvertedRange(format)};
        PictureConverterPtr plain = PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, 4);
        PictureConverterPtr told =
            PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, 4, asked);
        ASSERT_TRUE(plain && told);
        FramePtr a(NewPicture(format, width, height)), b(NewPicture(format, width, height));
        ASSERT_TRUE(ConvertRows(plain.get(), bgr.data(), width * 3, a.get()));
        ASSERT_TRUE(ConvertRows(told.get(), bgr.data(), width * 3, b.get()));
        EXPECT_EQ(FirstDifference(b.get(), 0, 0, a.get()), "");
    }
}

// A scaled picture's surround is black in the range asked for.
TEST(ConvertedColoursTest, SurroundIsBlackInTheRange) {
    const std::vector<uint8_t> white = Plain(64, 64, 255, 255, 255);
    for (AVColorRange range : kRanges) {
        SCOPED_TRACE(av_color_range_name(range));
        // A square source in an output twice as wide fills only 64 of the 128 columns at its own
        // shape; column 0 then samples the surround and column 64 the picture.
        PictureConverterPtr conv = PictureConverterAlloc(64, 64, AV_PIX_FMT_BGR24, 128, 64, AV_PIX_FMT_YUV420P, 1,
                                                         ConvertedColours{AVCOL_SPC_BT709, range});
        ASSERT_TRUE(conv);
        FramePtr out(NewPicture(AV_PIX_FMT_YUV420P, 128, 64));
        ASSERT_TRUE(ConvertRows(conv.get(), white.data(), 64 * 3, out.get()));
        const bool full = range == AVCOL_RANGE_JPEG;
        const Levels black = At(out.get(), 0, 32), inside = At(out.get(), 64, 32);
        EXPECT_EQ(black.y, full ? 0 : 16);
        // Neutral chroma is 128 in both ranges, so only the luma of black depends on the range.
        EXPECT_EQ(black.u, 128);
        EXPECT_EQ(black.v, 128);
        EXPECT_NEAR(inside.y, full ? 255 : 235, 1);
    }
}

// Grey pictures, full-range grey, give neutral levels in the range asked for
// whatever the matrix.
TEST(ConvertedColoursTest, GreySourceInTheRange) {
    const int width = 64, height = 256;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    // Row y holds grey level y across its whole width, so the 256 rows cover every level once.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i / width);
    for (const Matrix &m : kMatrices)
        for (AVColorRange range : kRanges) {
            SCOPED_TRACE(Describe(m, range, AV_PIX_FMT_YUV420P));
            PictureConverterPtr conv = PictureConverterAlloc(width, height, AV_PIX_FMT_GRAY8, width, height,
                                                             AV_PIX_FMT_YUV420P, 4, ConvertedColours{m.space, range, true});
            ASSERT_TRUE(conv);
            FramePtr out(NewPicture(AV_PIX_FMT_YUV420P, width, height));
            ASSERT_TRUE(ConvertRows(conv.get(), grey.data(), width, out.get()));
            // v is both the row and its level. Steps of 15 land on 0 and on 255 (17 * 15), so both
            // ends of the scale are checked.
            for (int v = 0; v < height; v += 15) {
                const Levels want = Expected(m, range, v, v, v), got = At(out.get(), width / 2, v);
                EXPECT_NEAR(got.y, want.y, 1) << "level " << v;
                EXPECT_NEAR(got.u, 128, 1) << "level " << v;
                EXPECT_NEAR(got.v, 128, 1) << "level " << v;
            }
        }
}
