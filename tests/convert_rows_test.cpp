// Pictures from memory in the five source layouts, against one sws_scale of
// a packed copy of the whole picture, with rows packed, padded and bottom up,
// in memory that ends (or starts) at an unreadable page; grey; scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgr_rows.h"
#include "convert.h"
#include "frame_difference.h"
#include "guarded_memory.h"
#include "simulated_host.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace tormel;
using tormel_test::GuardedMemory;
using tormel_test::FirstDifference;
using tormel_test::RowsAt;
using tormel_test::SimulatedHost;

namespace {

struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

using ConverterPtr = tormel::PictureConverterPtr;

int BytesPerPixel(AVPixelFormat F) { return av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(F)) / 8; }

// A source picture as packed rows: gradients, edges and noise, so that every
// rounding and every misplaced row shows.
std::vector<uint8_t> Pattern(int Width, int Height, AVPixelFormat Format, unsigned Seed) {
    const int rowBytes = Width * BytesPerPixel(Format);
    std::vector<uint8_t> p(static_cast<size_t>(rowBytes) * Height);
    unsigned s = Seed;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < rowBytes; ++x) {
            s = s * 1103515245u + 12345u;
            p[static_cast<size_t>(y) * rowBytes + x] =
                static_cast<uint8_t>(x * 5 + y * 3 + ((x / 24 + y / 16) % 2) * 90 + (s >> 27));
        }
    return p;
}

FramePtr Frame(AVPixelFormat Format, int Width, int Height) { return FramePtr(NewPicture(Format, Width, Height)); }

// One sws_scale of the whole picture from a packed copy in a frame of
// libswscale's own padding, into OutWidth x OutHeight.
FramePtr Reference(const std::vector<uint8_t> &Packed, int Width, int Height, AVPixelFormat Src, AVPixelFormat Dst,
                   int OutWidth, int OutHeight, int Flags = SWS_BICUBIC) {
    if (Src == AV_PIX_FMT_RGB24 || Src == AV_PIX_FMT_RGBA || Src == AV_PIX_FMT_BGRA) {
        // Colour pictures in any byte order convert as the same picture in
        // BGR24 (libswscale's fast conversion starts from there).
        const int pixel = BytesPerPixel(Src);
        const bool redFirst = Src != AV_PIX_FMT_BGRA;
        std::vector<uint8_t> bgr(static_cast<size_t>(Width) * Height * 3);
        for (size_t i = 0, j = 0; j < bgr.size(); i += pixel, j += 3) {
            bgr[j] = Packed[i + (redFirst ? 2 : 0)];
            bgr[j + 1] = Packed[i + 1];
            bgr[j + 2] = Packed[i + (redFirst ? 0 : 2)];
        }
        return Reference(bgr, Width, Height, AV_PIX_FMT_BGR24, Dst, OutWidth, OutHeight);
    }
    FramePtr in = Frame(Src, Width, Height);
    std::memset(in->data[0], 0, static_cast<size_t>(in->linesize[0]) * Height);  // defined padding
    const int rowBytes = Width * BytesPerPixel(Src);
    const int pixel = BytesPerPixel(Src);
    for (int y = 0; y < Height; ++y) {
        uint8_t *row = in->data[0] + y * in->linesize[0];
        std::memcpy(row, Packed.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
        // libswscale's halved chroma reads one pixel past an odd row: the
        // edge, repeated.
        if (Width % 2) std::memcpy(row + rowBytes, row + rowBytes - pixel, pixel);
    }
    FramePtr out = Frame(Dst, OutWidth, OutHeight);
    SwsContext *sws =
        sws_getContext(Width, Height, Src, OutWidth, OutHeight, Dst, Flags, nullptr, nullptr, nullptr);
    EXPECT_TRUE(sws);
    sws_scale(sws, in->data, in->linesize, 0, Height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

// Rows of a picture laid out in guarded memory: Pad bytes after each row,
// bottom row first when BottomUp; the block ends at an unreadable page (or
// starts after one).
// With GuardEachRow every row ends at an unreadable page of its own.
struct GuardedRows {
    std::unique_ptr<GuardedMemory> memory;
    std::unique_ptr<tormel_test::GuardedRowBlock> rowBlock;
    const uint8_t *top;
    ptrdiff_t stride;

    GuardedRows(const std::vector<uint8_t> &Packed, int Height, int RowBytes, int Pad, bool BottomUp, bool GuardAtEnd,
                bool GuardEachRow = false) {
        if (GuardEachRow) {
            rowBlock = std::make_unique<tormel_test::GuardedRowBlock>(RowBytes, Height);
            for (int y = 0; y < Height; ++y)
                std::memcpy(rowBlock->row(BottomUp ? Height - 1 - y : y),
                            Packed.data() + static_cast<size_t>(y) * RowBytes, RowBytes);
            stride = BottomUp ? -rowBlock->stride() : rowBlock->stride();
            top = rowBlock->row(BottomUp ? Height - 1 : 0);
            return;
        }
        const size_t spacing = static_cast<size_t>(RowBytes + Pad);
        memory = std::make_unique<GuardedMemory>(spacing * (Height - 1) + RowBytes, GuardAtEnd);
        uint8_t *block = memory->data();
        for (int y = 0; y < Height; ++y) {
            const int slot = BottomUp ? Height - 1 - y : y;
            std::memcpy(block + spacing * slot, Packed.data() + static_cast<size_t>(y) * RowBytes, RowBytes);
        }
        stride = BottomUp ? -static_cast<ptrdiff_t>(spacing) : static_cast<ptrdiff_t>(spacing);
        top = BottomUp ? block + spacing * (Height - 1) : block;
    }
};

struct Layout {
    const char *name;
    int pad;  // bytes between rows
    bool bottomUp;
    bool guardAtEnd;
    bool guardEachRow;  // an unreadable page after every row
};

const Layout kLayouts[] = {
    {"packed", 0, false, true, false},
    {"padded by 13", 13, false, true, false},
    {"padded by 64", 64, false, true, false},
    {"bottom up packed", 0, true, true, false},
    {"bottom up padded", 40, true, true, false},
    {"packed, guard before", 0, false, false, false},
    {"bottom up, guard before", 0, true, false, false},
    {"every row ending at an unreadable page", 0, false, true, true},
    {"bottom up, every row ending at an unreadable page", 0, true, true, true},
};

const AVPixelFormat kSources[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA,
                                  AV_PIX_FMT_GRAY8};

std::string Describe(AVPixelFormat Src, AVPixelFormat Dst, int W, int H, const Layout &L, int Bands) {
    return std::string(av_get_pix_fmt_name(Src)) + " -> " + av_get_pix_fmt_name(Dst) + " " + std::to_string(W) +
           "x" + std::to_string(H) + " " + L.name + " " + std::to_string(Bands) + " bands";
}

}  // namespace

// One row reordered into BGR24 at every width up to 48 (the vectorised steps
// and the pixels after them), from a row that ends at an unreadable page,
// into a row followed by bytes that must stay as they were: each pixel in
// its place, the last repeated once, nothing read or written beyond.
TEST(ConvertRowsTest, RowsReorderedIntoBgrPixelByPixel) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA};
    for (AVPixelFormat format : formats)
        for (int width = 1; width <= 48; ++width) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " width " + std::to_string(width));
            const int size = BytesPerPixel(format), blue = format == AV_PIX_FMT_BGRA ? 0 : 2;
            const std::vector<uint8_t> pattern = Pattern(width, 1, format, 3);
            GuardedMemory row(pattern.size());
            std::memcpy(row.data(), pattern.data(), pattern.size());
            std::vector<uint8_t> expected(static_cast<size_t>(width + 1) * 3 + 32, 0x5A);
            for (int x = 0; x <= width; ++x) {
                const uint8_t *p = &pattern[static_cast<size_t>(std::min(x, width - 1)) * size];
                expected[x * 3] = p[blue], expected[x * 3 + 1] = p[1], expected[x * 3 + 2] = p[2 - blue];
            }
            std::vector<uint8_t> out(expected.size(), 0x5A);
            ReorderRow(format, row.data(), out.data(), width);
            EXPECT_EQ(out, expected);
        }
}

// Each source layout into the encoders' formats, at one and several bands,
// every row layout: the very bytes of the whole-picture conversion.
TEST(ConvertRowsTest, EverySourceLayoutEqualsTheWholePictureConversion) {
    const AVPixelFormat outputs[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12,
                                     AV_PIX_FMT_GRAY8,   AV_PIX_FMT_YUV422P10LE};
    const int sizes[][2] = {{320, 256}, {98, 130}, {1920, 136}, {6, 2}, {34, 16}, {33, 130}, {1, 1}};
    for (const auto &size : sizes)
        for (AVPixelFormat src : kSources)
            for (AVPixelFormat dst : outputs) {
                const int width = size[0], height = size[1];
                const std::vector<uint8_t> packed = Pattern(width, height, src, 7);
                const FramePtr expected = Reference(packed, width, height, src, dst, width, height);
                for (int bands : {1, 4}) {
                    ConverterPtr conv(PictureConverterAlloc(width, height, src, width, height, dst, bands));
                    ASSERT_TRUE(conv);
                    for (const Layout &layout : kLayouts) {
                        SCOPED_TRACE(Describe(src, dst, width, height, layout, bands));
                        GuardedRows rows(packed, height, width * BytesPerPixel(src), layout.pad, layout.bottomUp,
                                         layout.guardAtEnd, layout.guardEachRow);
                        FramePtr out = Frame(dst, width, height);
                        ASSERT_TRUE(ConvertRows(conv.get(), rows.top, rows.stride, out.get()));
                        EXPECT_EQ(FirstDifference(out.get(), 0, 0, expected.get()), "");
                    }
                }
            }
}

// 16-bit pictures (host order) as they lie in memory, rows ending at
// unreadable pages among them: into 8-bit formats as the picture reduced to
// 8 bits (v / 257 rounded) converts, into a 10-bit one as libswscale's
// accurate conversion of the whole picture.
TEST(ConvertRowsTest, SixteenBitLayoutsEqualTheirReference) {
    const AVPixelFormat sources[] = {AV_PIX_FMT_GRAY16, AV_PIX_FMT_RGB48, AV_PIX_FMT_BGRA64};
    const AVPixelFormat outputs[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV422P10LE};
    const int sizes[][2] = {{98, 130}, {33, 130}, {1, 1}};
    for (const auto &size : sizes)
        for (AVPixelFormat src : sources)
            for (AVPixelFormat dst : outputs) {
                const int width = size[0], height = size[1];
                const std::vector<uint8_t> packed = Pattern(width, height, src, 11);
                FramePtr expected;
                if (dst == AV_PIX_FMT_YUV422P10LE) {
                    expected = Reference(packed, width, height, src, dst, width, height,
                                         SWS_BICUBIC | SWS_ACCURATE_RND);
                } else {
                    // Each component rounded to 8 bits, as BGR24 or GRAY8.
                    const int n = src == AV_PIX_FMT_GRAY16 ? 1 : BytesPerPixel(src) / 2;
                    const int red = src == AV_PIX_FMT_BGRA64 ? 2 : 0;
                    std::vector<uint8_t> reduced(static_cast<size_t>(width) * height * (n == 1 ? 1 : 3));
                    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p)
                        for (int c = 0; c < (n == 1 ? 1 : 3); ++c) {
                            const int from = n == 1 ? 0 : (c == 0 ? 2 - red : c == 1 ? 1 : red);  // blue first
                            uint16_t v;
                            std::memcpy(&v, &packed[(p * n + from) * 2], 2);
                            reduced[p * (n == 1 ? 1 : 3) + c] = static_cast<uint8_t>((v + 128) / 257);
                        }
                    expected = Reference(reduced, width, height, n == 1 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24, dst,
                                         width, height);
                }
                for (int bands : {1, 4}) {
                    ConverterPtr conv(PictureConverterAlloc(width, height, src, width, height, dst, bands));
                    ASSERT_TRUE(conv);
                    for (const Layout &layout : kLayouts) {
                        SCOPED_TRACE(Describe(src, dst, width, height, layout, bands));
                        GuardedRows rows(packed, height, width * BytesPerPixel(src), layout.pad, layout.bottomUp,
                                         layout.guardAtEnd, layout.guardEachRow);
                        FramePtr out = Frame(dst, width, height);
                        ASSERT_TRUE(ConvertRows(conv.get(), rows.top, rows.stride, out.get()));
                        EXPECT_EQ(FirstDifference(out.get(), 0, 0, expected.get()), "");
                    }
                }
            }
}

// Bands are used where they convert identically, for every source layout.
TEST(ConvertRowsTest, BandsServeEverySourceLayout) {
    for (AVPixelFormat src : kSources) {
        SCOPED_TRACE(av_get_pix_fmt_name(src));
        ConverterPtr conv(PictureConverterAlloc(320, 256, src, 320, 256, AV_PIX_FMT_YUV420P, 4));
        ASSERT_TRUE(conv);
        EXPECT_EQ(PictureConverterBands(conv.get()), 4);
        ConverterPtr scaled(PictureConverterAlloc(320, 256, src, 640, 512, AV_PIX_FMT_YUV420P, 4));
        ASSERT_TRUE(scaled);
        EXPECT_EQ(PictureConverterBands(scaled.get()), 1);
    }
}

// Grey pictures are full-range grey: level v gives what the RGB picture
// (v, v, v) gives, to within the rounding of two different paths.
TEST(ConvertRowsTest, GreyIsFullRangeGrey) {
    const int width = 64, height = 256;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height), bgr(grey.size() * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            grey[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(y);
            for (int c = 0; c < 3; ++c) bgr[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(y);
        }
    for (AVPixelFormat dst : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(dst));
        ConverterPtr fromGrey(PictureConverterAlloc(width, height, AV_PIX_FMT_GRAY8, width, height, dst, 4));
        ConverterPtr fromBgr(PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, dst, 4));
        FramePtr a = Frame(dst, width, height), b = Frame(dst, width, height);
        ASSERT_TRUE(ConvertRows(fromGrey.get(), grey.data(), width, a.get()));
        ASSERT_TRUE(ConvertRows(fromBgr.get(), bgr.data(), width * 3, b.get()));
        const bool full = dst == AV_PIX_FMT_YUVJ420P;
        EXPECT_EQ(a->data[0][0], full ? 0 : 16);
        EXPECT_EQ(a->data[0][255 * a->linesize[0]], full ? 255 : 235);
        for (int y = 0; y < height; ++y) {
            EXPECT_NEAR(a->data[0][y * a->linesize[0] + 7], b->data[0][y * b->linesize[0] + 7], 1) << "row " << y;
            if (y % 2 == 0) {
                EXPECT_NEAR(a->data[1][y / 2 * a->linesize[1] + 3], 128, 1) << "row " << y;
                EXPECT_NEAR(a->data[2][y / 2 * a->linesize[2] + 3], 128, 1) << "row " << y;
            }
        }
    }
}

struct ScaleCase {
    int srcWidth, srcHeight, dstWidth, dstHeight;
    AVPixelFormat dst;
    int x, y, width, height;  // where the picture lands
    uint8_t blackY;
};

// Another size: scaled with the aspect kept, centred, the rest black; the
// picture itself is libswscale's scaling to the area it lands in.
TEST(ConvertRowsTest, AnotherSizeIsScaledCentredOnBlack) {
    const ScaleCase cases[] = {
        {200, 100, 128, 128, AV_PIX_FMT_YUV420P, 0, 32, 128, 64, 16},   // wider: bars above and below
        {100, 200, 128, 128, AV_PIX_FMT_YUV420P, 32, 0, 64, 128, 16},   // taller: bars left and right
        {100, 200, 128, 128, AV_PIX_FMT_YUVJ420P, 32, 0, 64, 128, 0},   // full range black
        {320, 240, 640, 480, AV_PIX_FMT_YUV444P, 0, 0, 640, 480, 16},   // same aspect: no bars
        {1920, 1080, 640, 480, AV_PIX_FMT_NV12, 0, 60, 640, 360, 16},
        {101, 31, 64, 64, AV_PIX_FMT_YUV420P, 0, 22, 64, 20, 16},       // rounded to whole chroma rows
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " -> " +
                     std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight) + " " +
                     av_get_pix_fmt_name(c.dst));
        const std::vector<uint8_t> packed = Pattern(c.srcWidth, c.srcHeight, AV_PIX_FMT_BGR24, 3);
        GuardedRows rows(packed, c.srcHeight, c.srcWidth * 3, 0, false, true);
        ConverterPtr conv(
            PictureConverterAlloc(c.srcWidth, c.srcHeight, AV_PIX_FMT_BGR24, c.dstWidth, c.dstHeight, c.dst));
        ASSERT_TRUE(conv);
        FramePtr out = Frame(c.dst, c.dstWidth, c.dstHeight);
        for (int p = 0; p < 4 && out->data[p]; ++p) {  // stale bytes that the bars must cover
            const int rows = p == 0 ? c.dstHeight : c.dstHeight >> av_pix_fmt_desc_get(c.dst)->log2_chroma_h;
            std::memset(out->data[p], 99, static_cast<size_t>(out->linesize[p]) * rows);
        }
        ASSERT_TRUE(ConvertRows(conv.get(), rows.top, rows.stride, out.get()));
        const FramePtr expected =
            Reference(packed, c.srcWidth, c.srcHeight, AV_PIX_FMT_BGR24, c.dst, c.width, c.height);
        EXPECT_EQ(FirstDifference(out.get(), c.x, c.y, expected.get()), "");
        // Luma outside the picture is black; chroma is neutral.
        int wrong = 0;
        for (int y = 0; y < c.dstHeight; ++y)
            for (int x = 0; x < c.dstWidth; ++x) {
                if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) continue;
                wrong += out->data[0][y * out->linesize[0] + x] != c.blackY;
                const int chroma = c.dst == AV_PIX_FMT_NV12 ? out->data[1][y / 2 * out->linesize[1] + x]
                                   : c.dst == AV_PIX_FMT_YUV444P ? out->data[1][y * out->linesize[1] + x]
                                                                 : out->data[1][y / 2 * out->linesize[1] + x / 2];
                wrong += chroma != 128;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A row the host cannot give fails the picture wherever it lies (before,
// inside and after the first band's rows, the last row), asks for no row
// after it, and leaves the converter working for the next picture.
TEST(ConvertRowsTest, MissingHostRowFailsThePictureOnly) {
    const int width = 320, height = 512;
    const std::vector<uint8_t> packed = Pattern(width, height, AV_PIX_FMT_BGR24, 5);
    const FramePtr expected =
        Reference(packed, width, height, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, width, height);
    for (int bands : {1, 4}) {
        ConverterPtr conv(
            PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, bands));
        ASSERT_TRUE(conv);
        for (int failing : {0, 100, 136, 300, height - 1}) {
            SCOPED_TRACE(std::to_string(bands) + " bands, row " + std::to_string(failing));
            SimulatedHost host(width, height, RowsAt(packed.data(), width * 3));
            host.FailRow(failing);
            TBitmap bitmap = host.View();
            FramePtr out = Frame(AV_PIX_FMT_YUV420P, width, height);
            EXPECT_FALSE(ConvertHostPicture(conv.get(), &bitmap, out.get()));
            EXPECT_EQ(host.Asked().size(), static_cast<size_t>(failing + 1));
            host.FailRow(-1);
            host.ClearAsked();
            ASSERT_TRUE(ConvertHostPicture(conv.get(), &bitmap, out.get()));
            ASSERT_EQ(host.Asked().size(), static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) ASSERT_EQ(host.Asked()[y], y);
            EXPECT_EQ(FirstDifference(out.get(), 0, 0, expected.get()), "");
        }
    }
}

// The host's rows are BGR24: a converter for another layout refuses them
// without asking for a row.
TEST(ConvertRowsTest, HostPictureNeedsABgr24Converter) {
    const std::vector<uint8_t> packed = Pattern(64, 64, AV_PIX_FMT_BGR24, 1);
    SimulatedHost host(64, 64, RowsAt(packed.data(), 64 * 3));
    TBitmap bitmap = host.View();
    ConverterPtr conv(PictureConverterAlloc(64, 64, AV_PIX_FMT_RGB24, 64, 64, AV_PIX_FMT_YUV420P));
    FramePtr out = Frame(AV_PIX_FMT_YUV420P, 64, 64);
    EXPECT_FALSE(ConvertHostPicture(conv.get(), &bitmap, out.get()));
    EXPECT_TRUE(host.Asked().empty());
}
