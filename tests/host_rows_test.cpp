// Hosts as varied as real ones, through FFAddFrame into an uncompressed AVI:
// rows in one block, one allocation per row, bottom-up rows, rows ending at
// an unreadable page, a scratch row (or two) rebuilt on every ScanLine call.
// Each must come back exactly as its own picture, each row asked for once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "guarded_memory.h"
#include "simulated_host.h"
#include "tormel.h"
#include "video_reader.h"
#include "utf16.h"
#include "temp_dir.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using tormel_test::GuardedMemory;
using tormel_test::ReadPackets;
using tormel_test::SimulatedHost;

namespace {

enum class Rows { OneBlock, PaddedBlock, BottomUp, MallocEach, GuardedEach, BlockAtGuard, Scratch, TwoScratch, SlowScratch };

const char *Name(Rows R) {
    switch (R) {
        case Rows::OneBlock: return "rows in one block";
        case Rows::PaddedBlock: return "rows in one block, 16 bytes apart";
        case Rows::BottomUp: return "bottom-up rows";
        case Rows::MallocEach: return "one malloc per row";
        case Rows::GuardedEach: return "every row ending at an unreadable page";
        case Rows::BlockAtGuard: return "one block ending at an unreadable page";
        case Rows::Scratch: return "one scratch row";
        case Rows::TwoScratch: return "two scratch rows in turn";
        default: return "one scratch row, each row taking a while";
    }
}

// A host whose picture is the packed BGR24 rows Picture, laid out as Layout.
class Host {
public:
    Host(Rows Layout, int Width, int Height)
        : layout_(Layout), width_(Width), height_(Height), host_(Width, Height, [this](int32_t Y) { return Row(Y); }) {
        const size_t bytes = RowBytes();
        switch (layout_) {
            case Rows::OneBlock:
            case Rows::BottomUp:
                block_.resize(bytes * height_);
                break;
            case Rows::PaddedBlock:
                block_.resize((bytes + 16) * height_);
                break;
            case Rows::MallocEach:
                for (int y = 0; y < height_; ++y) rows_.push_back(static_cast<uint8_t *>(std::malloc(bytes)));
                break;
            case Rows::GuardedEach:
                for (int y = 0; y < height_; ++y) guarded_.push_back(std::make_unique<GuardedMemory>(bytes));
                break;
            case Rows::BlockAtGuard:
                guarded_.push_back(std::make_unique<GuardedMemory>(bytes * height_));
                break;
            case Rows::Scratch:
            case Rows::TwoScratch:
            case Rows::SlowScratch:
                for (int i = 0; i < 2; ++i) rows_.push_back(static_cast<uint8_t *>(std::malloc(bytes)));
                break;
        }
    }
    ~Host() {
        for (uint8_t *r : rows_) std::free(r);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Shows Picture (packed rows) from now on.
    void Show(const std::vector<uint8_t> *Picture) {
        picture_ = Picture;
        host_.ClearAsked();
        if (OnDemand()) return;
        for (int y = 0; y < height_; ++y) std::memcpy(Place(y), Source(y), RowBytes());
    }
    TBitmap View() { return host_.View(); }
    const std::vector<int32_t> &Asked() const { return host_.Asked(); }

private:
    size_t RowBytes() const { return static_cast<size_t>(width_) * 3; }
    bool OnDemand() const {
        return layout_ == Rows::Scratch || layout_ == Rows::TwoScratch || layout_ == Rows::SlowScratch;
    }
    const uint8_t *Source(int Y) const { return picture_->data() + RowBytes() * Y; }
    uint8_t *Place(int Y) {
        switch (layout_) {
            case Rows::OneBlock: return block_.data() + RowBytes() * Y;
            case Rows::PaddedBlock: return block_.data() + (RowBytes() + 16) * Y;
            case Rows::BottomUp: return block_.data() + RowBytes() * (height_ - 1 - Y);
            case Rows::MallocEach: return rows_[Y];
            case Rows::GuardedEach: return guarded_[Y]->data();
            case Rows::BlockAtGuard: return guarded_[0]->data() + RowBytes() * Y;
            case Rows::TwoScratch: return rows_[Y % 2];
            default: return rows_[0];
        }
    }
    // Row Y as the host gives it when asked.
    const uint8_t *Row(int32_t Y) {
        uint8_t *row = Place(Y);
        if (layout_ == Rows::SlowScratch) {
            // A host that draws each row when asked: converters that start
            // before their rows are in see the previous picture's rows.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        if (OnDemand()) {
            // The previous row's pointer is no longer valid: spoil what it showed.
            std::memset(Place(Y + 1), 0xEE, RowBytes());
            std::memcpy(row, Source(Y), RowBytes());
        }
        return row;
    }

    Rows layout_;
    int width_, height_;
    const std::vector<uint8_t> *picture_ = nullptr;
    std::vector<uint8_t> block_;
    std::vector<uint8_t *> rows_;
    std::vector<std::unique_ptr<GuardedMemory>> guarded_;
    SimulatedHost host_;
};

// Packed BGR24 rows: detail in every row and picture N's own shift.
std::vector<uint8_t> Picture(int Width, int Height, int N) {
    std::vector<uint8_t> p(static_cast<size_t>(Width) * 3 * Height);
    unsigned s = 17u + static_cast<unsigned>(N);
    for (size_t i = 0; i < p.size(); ++i) {
        s = s * 1103515245u + 12345u;
        const size_t x = i % (static_cast<size_t>(Width) * 3), y = i / (static_cast<size_t>(Width) * 3);
        p[i] = static_cast<uint8_t>(x * 3 + y * 7 + N * 40 + (s >> 28));
    }
    return p;
}

// The YUV 4:2:0 bytes of one sws_scale of the whole picture, packed as the
// uncompressed AVI holds them.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &Packed, int Width, int Height) {
    AVFrame *in = av_frame_alloc(), *out = av_frame_alloc();
    in->format = AV_PIX_FMT_BGR24;
    out->format = AV_PIX_FMT_YUV420P;
    in->width = out->width = Width;
    in->height = out->height = Height;
    EXPECT_GE(av_frame_get_buffer(in, 0), 0);
    EXPECT_GE(av_frame_get_buffer(out, 0), 0);
    std::memset(in->data[0], 0, static_cast<size_t>(in->linesize[0]) * Height);  // defined padding
    for (int y = 0; y < Height; ++y)
        std::memcpy(in->data[0] + y * in->linesize[0], Packed.data() + static_cast<size_t>(y) * Width * 3, Width * 3);
    SwsContext *sws = sws_getContext(Width, Height, AV_PIX_FMT_BGR24, Width, Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    sws_scale(sws, in->data, in->linesize, 0, Height, out->data, out->linesize);
    sws_freeContext(sws);
    std::vector<uint8_t> bytes(static_cast<size_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, Width, Height, 1)));
    av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), out->data, out->linesize,
                            AV_PIX_FMT_YUV420P, Width, Height, 1);
    av_frame_free(&in);
    av_frame_free(&out);
    return bytes;
}

const Rows kLayouts[] = {Rows::OneBlock,     Rows::PaddedBlock, Rows::BottomUp,   Rows::MallocEach, Rows::GuardedEach,
                         Rows::BlockAtGuard, Rows::Scratch,     Rows::TwoScratch, Rows::SlowScratch};

}  // namespace

// Every layout at widths 100, 640 and 1920, from a few rows to several bands,
// two pictures each: the file holds exactly the whole-picture conversion of
// each, and each row was asked for once, top first.
TEST(HostRows, EveryHostGetsExactlyItsPicture) {
    const int sizes[][2] = {{100, 128}, {640, 130}, {1920, 256}, {100, 2}, {640, 16}, {64, 256}};
    for (const auto &size : sizes)
        for (Rows layout : kLayouts) {
            const int width = size[0], height = size[1];
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", " + Name(layout));
            Host host(layout, width, height);
            const std::vector<uint8_t> pictures[] = {Picture(width, height, 0), Picture(width, height, 1)};
            tormel_test::TempDir dir;
            const std::string path = dir.file("raw.avi");
            ASSERT_TRUE(FFwFileName(tormel_test::U16(path).c_str(), height, width, 25.0, false));
            TBitmap bitmap = host.View();
            for (int n = 0; n < 2; ++n) {
                host.Show(&pictures[n]);
                EXPECT_EQ(FFAddFrame(&bitmap, n), -11);
                ASSERT_EQ(host.Asked().size(), static_cast<size_t>(height));
                for (int y = 0; y < height; ++y) ASSERT_EQ(host.Asked()[y], y);
            }
            FFWriteFile();
            const std::vector<std::vector<uint8_t>> packets = ReadPackets(path);
            ASSERT_EQ(packets.size(), 2u);
            for (int n = 0; n < 2; ++n) EXPECT_TRUE(packets[n] == Expected(pictures[n], width, height)) << n;
        }
}

// The green level of rows 0 .. Rows - 1 at column 10 of the YUV 4:2:0 bytes
// Yuv, decoded as the video reader decodes them.
static std::vector<int> GreenOfTopRows(const std::vector<uint8_t> &Yuv, int Width, int Height, int Rows) {
    uint8_t *planes[4];
    int strides[4];
    av_image_fill_arrays(planes, strides, Yuv.data(), AV_PIX_FMT_YUV420P, Width, Height, 1);
    std::vector<uint8_t> bgr(static_cast<size_t>(Width) * 3 * Height);
    uint8_t *out[4] = {bgr.data(), nullptr, nullptr, nullptr};
    int outStrides[4] = {Width * 3, 0, 0, 0};
    SwsContext *sws = sws_getContext(Width, Height, AV_PIX_FMT_YUV420P, Width, Height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    sws_scale(sws, planes, strides, 0, Height, out, outStrides);
    sws_freeContext(sws);
    std::vector<int> green;
    for (int y = 0; y < Rows; ++y) green.push_back(bgr[static_cast<size_t>(y) * Width * 3 + 10 * 3 + 1]);
    return green;
}

// Grey rows of levels 10, 13, 15, 16, ... (64x256) from every host: the
// decoded top rows have the levels of the whole-picture conversion
// ([9, 12, 13, 15] here), each its own, the top row included.
TEST(HostRows, TopRowsKeepTheirLevels) {
    const int width = 64, height = 256;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * 3 * height);
    const int top[] = {10, 13, 15, 16};
    for (int y = 0; y < height; ++y)
        std::memset(grey.data() + static_cast<size_t>(y) * width * 3, y < 4 ? top[y] : 16 + (y * 37) % 200,
                    static_cast<size_t>(width) * 3);
    const std::vector<int> expected = GreenOfTopRows(Expected(grey, width, height), width, height, 4);
    ASSERT_NE(expected[0], expected[1]);
    for (Rows layout : kLayouts) {
        SCOPED_TRACE(Name(layout));
        Host host(layout, width, height);
        host.Show(&grey);
        tormel_test::TempDir dir;
        const std::string path = dir.file("grey.avi");
        ASSERT_TRUE(FFwFileName(tormel_test::U16(path).c_str(), height, width, 25.0, false));
        TBitmap bitmap = host.View();
        EXPECT_EQ(FFAddFrame(&bitmap, 0), -11);
        FFWriteFile();
        const tormel_test::VideoInfo info = tormel_test::ReadVideo(path);
        ASSERT_EQ(info.pictures.size(), 1u);
        std::vector<int> levels;
        for (int y = 0; y < 4; ++y)
            levels.push_back(info.pictures[0].bgr[static_cast<size_t>(y) * width * 3 + 10 * 3 + 1]);
        EXPECT_EQ(levels, expected);
    }
}
