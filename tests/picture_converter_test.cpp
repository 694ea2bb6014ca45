// Band conversion against one sws_scale of the whole picture, byte for byte,
// and the pictures of an uncompressed recording against the same reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "ffmpeg_ptr.h"
#include "tormel.h"
#include "frame_difference.h"
#include "simulated_host.h"
#include "video_reader.h"
#include "utf16.h"
#include "temp_dir.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace tormel;
using tormel_test::ReadPackets;
using tormel_test::FirstDifference;
using tormel_test::RowsAt;
using tormel_test::SimulatedHost;

namespace {

FramePtr NewFrame(AVPixelFormat Format, int Width, int Height) {
    FramePtr f(av_frame_alloc());
    f->format = Format;
    f->width = Width;
    f->height = Height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    return f;
}

// A host picture: rows Stride bytes apart, the first at Offset into the
// buffer, which ends right after the last row (nothing to read past it).
struct HostPicture {
    int width, height;
    size_t stride, offset;
    std::vector<uint8_t> bytes;

    HostPicture(int Width, int Height, size_t Stride, size_t Offset, unsigned Seed)
        : width(Width), height(Height), stride(Stride), offset(Offset),
          bytes(Offset + Stride * (Height - 1) + static_cast<size_t>(Width) * 3) {
        // Gradients, edges and noise: every rounding of the conversion shows.
        unsigned s = Seed;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width * 3; ++x) {
                s = s * 1103515245u + 12345u;
                row(y)[x] = static_cast<uint8_t>(x * 5 + y * 3 + ((x / 24 + y / 16) % 2) * 90 + (s >> 27));
            }
    }
    uint8_t *row(int y) { return bytes.data() + offset + stride * static_cast<size_t>(y); }
    const uint8_t *row(int y) const { return bytes.data() + offset + stride * static_cast<size_t>(y); }
};

// The whole-picture conversion, from a copy in a BGR24 frame as the library
// made it before bands.
FramePtr Reference(HostPicture &P, AVPixelFormat Format) {
    FramePtr bgr = NewFrame(AV_PIX_FMT_BGR24, P.width, P.height);
    for (int y = 0; y < P.height; ++y)
        std::memcpy(bgr->data[0] + y * bgr->linesize[0], P.row(y), static_cast<size_t>(P.width) * 3);
    FramePtr out = NewFrame(Format, P.width, P.height);
    SwsContext *sws = sws_getContext(P.width, P.height, AV_PIX_FMT_BGR24, P.width, P.height, Format, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    EXPECT_TRUE(sws);
    sws_scale(sws, bgr->data, bgr->linesize, 0, P.height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

struct BandCase {
    int width, height;
    AVPixelFormat format;
    int bands;
};

std::string Name(const BandCase &c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + av_get_pix_fmt_name(c.format) + " " +
           std::to_string(c.bands) + " bands";
}

}  // namespace

// Every format that converts in bands, at sizes whose rows do and do not
// divide evenly into bands, heights that are odd multiples of 2 included.
TEST(BandConvertTest, EqualsTheWholePictureConversion) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P,
                                     AV_PIX_FMT_NV12,     AV_PIX_FMT_GRAY8};
    const int sizes[][2] = {{640, 480}, {1920, 1080}, {642, 482}, {1918, 1078}, {320, 130}, {258, 1002}, {98, 766}};
    const int bandCounts[] = {2, 5, 16};
    for (const auto &size : sizes)
        for (AVPixelFormat format : formats) {
            const int width = size[0], height = size[1];
            // Two pictures, host rows at an odd stride and offset.
            std::vector<HostPicture> hosts;
            std::vector<FramePtr> expected;
            for (unsigned seed : {1u, 2u}) {
                hosts.emplace_back(width, height, width * 3 + 13, 5, seed);
                expected.push_back(Reference(hosts.back(), format));
            }
            for (int bands : bandCounts) {
                const BandCase c{width, height, format, bands};
                if (height / 64 < 2 && bands > 2) continue;
                SCOPED_TRACE(Name(c));
                PictureConverterPtr owned =
                    PictureConverterAlloc(width, height, AV_PIX_FMT_BGR24, width, height, format, bands);
                ASSERT_TRUE(owned);
                PictureConverter *conv = owned.get();
                EXPECT_EQ(PictureConverterBands(conv), std::min(bands, height / 64));
                FramePtr out = NewFrame(format, width, height);
                // The same bands for two pictures: the first from rows in
                // one block, read where they lie, the second through the
                // host's rows, copied as they arrive.
                ASSERT_TRUE(ConvertRows(conv, hosts[0].row(0), hosts[0].stride, out.get()));
                EXPECT_EQ(FirstDifference(out.get(), expected[0].get()), "") << "rows in one block";
                SimulatedHost host(width, height, RowsAt(hosts[1].row(0), static_cast<ptrdiff_t>(hosts[1].stride)));
                TBitmap bitmap = host.View();
                ASSERT_TRUE(ConvertHostPicture(conv, &bitmap, out.get()));
                EXPECT_EQ(FirstDifference(out.get(), expected[1].get()), "") << "the host's rows";
            }
        }
}

// Where bands do not apply (formats not proved identical in bands, too few
// rows, one band asked for), the whole picture is converted at once, with the
// same bytes.
TEST(BandConvertTest, ConvertsWholeWhereBandsDoNotApply) {
    const BandCase whole[] = {
        {640, 480, AV_PIX_FMT_RGB24, 4},    {640, 480, AV_PIX_FMT_YUV420P10LE, 4}, {640, 480, AV_PIX_FMT_BGR0, 4},
        {640, 126, AV_PIX_FMT_YUV420P, 4},  {640, 480, AV_PIX_FMT_YUV420P, 1},
    };
    for (const BandCase &c : whole) {
        SCOPED_TRACE(Name(c));
        PictureConverterPtr owned =
            PictureConverterAlloc(c.width, c.height, AV_PIX_FMT_BGR24, c.width, c.height, c.format, c.bands);
        ASSERT_TRUE(owned);
        PictureConverter *conv = owned.get();
        EXPECT_EQ(PictureConverterBands(conv), 1);
        HostPicture host(c.width, c.height, c.width * 3, 0, 3);
        FramePtr out = NewFrame(c.format, c.width, c.height);
        ASSERT_TRUE(ConvertRows(conv, host.row(0), host.stride, out.get()));
        EXPECT_EQ(FirstDifference(out.get(), Reference(host, c.format).get()), "");
    }
}

// Sizes, formats and source layouts the converter cannot take.
TEST(BandConvertTest, RefusesWhatItCannotConvert) {
    struct Refused {
        int width, height;
        AVPixelFormat src, dst;
    } refused[] = {{0, 480, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P},   {640, 0, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P},
                   {640, 480, AV_PIX_FMT_PAL8, AV_PIX_FMT_YUV420P},  {640, 480, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P},
                   {640, 480, AV_PIX_FMT_BGR24, AV_PIX_FMT_PAL8},    {640, 480, AV_PIX_FMT_BGR24, AV_PIX_FMT_NONE},
                   {1 << 30, 2, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P}};
    for (const Refused &c : refused) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.src) +
                     " -> " + std::to_string(c.dst));
        EXPECT_EQ(PictureConverterAlloc(c.width, c.height, c.src, c.width, c.height, c.dst, 4), nullptr);
    }
}

namespace {

// A host picture laid out one of three ways: rows evenly spaced top first,
// rows bottom first (a negative spacing), or each row in a buffer of its own.
// The library reads the first in place and copies the others.
// SplitHalves: evenly spaced rows down to the middle, the rest elsewhere.
enum class Layout { TopFirst, BottomFirst, RowPerBuffer, SplitHalves };

struct Host {
    Layout layout;
    int width, height;
    std::vector<HostPicture> buffers;  // a picture each, or a row each
    int current = 0;
    SimulatedHost rows;  // the host interface over the current picture

    Host(Layout L, int Width, int Height)
        : layout(L), width(Width), height(Height), rows(Width, Height, [this](int32_t Y) { return Row(Y); }) {}

    void Add(const HostPicture &P) {
        if (layout == Layout::TopFirst) {
            buffers.push_back(P);
            return;
        }
        if (layout == Layout::BottomFirst) {
            HostPicture flipped(width, height, width * 3, 0, 0);
            for (int y = 0; y < height; ++y)
                std::memcpy(flipped.row(height - 1 - y), P.row(y), width * 3);
            buffers.push_back(flipped);
            return;
        }
        if (layout == Layout::SplitHalves) {
            for (int half = 0; half < 2; ++half) {
                buffers.emplace_back(width, height / 2, width * 3, 0, 0);
                for (int y = 0; y < height / 2; ++y)
                    std::memcpy(buffers.back().row(y), P.row(half * (height / 2) + y), width * 3);
            }
            return;
        }
        for (int y = 0; y < height; ++y) {
            buffers.emplace_back(width, 1, width * 3, 0, 0);
            std::memcpy(buffers.back().row(0), P.row(y), width * 3);
        }
    }
    // Row Y of the current picture.
    const uint8_t *Row(int32_t Y) {
        switch (layout) {
            case Layout::TopFirst: return buffers[current].row(Y);
            case Layout::BottomFirst: return buffers[current].row(height - 1 - Y);
            case Layout::SplitHalves:
                return buffers[static_cast<size_t>(current * 2 + Y / (height / 2))].row(Y % (height / 2));
            default: return buffers[static_cast<size_t>(current * height + Y)].row(0);
        }
    }
};

}  // namespace

// The uncompressed AVI holds the YUV 4:2:0 bytes of the whole-picture
// conversion, whether the host's rows are read in place or copied first.
TEST(BandConvertTest, UncompressedRecordingHoldsTheWholePictureConversion) {
    const int width = 322, height = 242, count = 3;
    const std::pair<Layout, const char *> layouts[] = {{Layout::TopFirst, "rows top first"},
                                                       {Layout::BottomFirst, "rows bottom first"},
                                                       {Layout::RowPerBuffer, "a buffer per row"},
                                                       {Layout::SplitHalves, "the lower half elsewhere"}};
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.second);
        Host host{layout.first, width, height};
        std::vector<HostPicture> pictures;
        for (int n = 0; n < count; ++n) {
            pictures.emplace_back(width, height, width * 3 + 7, 3, 10 + n);
            host.Add(pictures.back());
        }
        tormel_test::TempDir dir;
        const std::string path = dir.file("raw.avi");
        ASSERT_TRUE(FFwFileName(tormel_test::U16(path).c_str(), height, width, 25.0, false));
        TBitmap bitmap = host.rows.View();
        for (int n = 0; n < count; ++n) {
            host.current = n;
            ASSERT_EQ(FFAddFrame(&bitmap, n), -11);
        }
        FFWriteFile();

        const std::vector<std::vector<uint8_t>> packets = ReadPackets(path);
        ASSERT_EQ(packets.size(), static_cast<size_t>(count));
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE("picture " + std::to_string(n));
            FramePtr expected = Reference(pictures[n], AV_PIX_FMT_YUV420P);
            std::vector<uint8_t> bytes(static_cast<size_t>(
                av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1)));
            av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), expected->data, expected->linesize,
                                    AV_PIX_FMT_YUV420P, width, height, 1);
            EXPECT_TRUE(packets[n] == bytes);
        }
    }
}

// A row the host cannot give, even the last one, fails the picture and
// finishes the file with the pictures before it.
TEST(BandConvertTest, MissingRowEndsTheRecording) {
    const int width = 322, height = 242;
    for (int failing : {1, 120, height - 1}) {
        SCOPED_TRACE("row " + std::to_string(failing));
        Host host{Layout::TopFirst, width, height};
        host.Add(HostPicture(width, height, width * 3, 0, 1));
        tormel_test::TempDir dir;
        const std::string path = dir.file("raw.avi");
        ASSERT_TRUE(FFwFileName(tormel_test::U16(path).c_str(), height, width, 25.0, false));
        TBitmap bitmap = host.rows.View();
        ASSERT_EQ(FFAddFrame(&bitmap, 0), -11);
        host.rows.FailRow(failing);
        EXPECT_EQ(FFAddFrame(&bitmap, 1), -6);
        host.rows.FailRow(-1);
        EXPECT_EQ(FFAddFrame(&bitmap, 2), -6);  // nothing open any more
        EXPECT_EQ(ReadPackets(path).size(), 1u);
    }
}
