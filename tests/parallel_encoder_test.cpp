// Runs of GOPs encoded at once by several encoders: what comes back from
// every container that takes H.264 is what one encoder would have written:
// every picture at its time with its pixels, one set of stream headers, the
// settings message once, key pictures every GOP, increasing time stamps.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "h264_settings_message.h"
#include "open_encoder.h"
#include "picture_roughness.h"
#include "tormel/recorder.h"
#include "video_reader.h"
#include "temp_dir.h"
#include "file_contents.h"
#include "memory_in_use.h"
#include "recorder_ptr.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

using namespace tormel_test;

namespace {

// An encoder's context as the plan sees it: GOP and size set, not opened.
tormel::CodecContextPtr PlanContext(const AVCodec *Codec, int Gop, int Width, int Height) {
    tormel::CodecContextPtr ctx(avcodec_alloc_context3(Codec));
    if (!ctx) return ctx;
    ctx->gop_size = Gop;
    ctx->width = Width;
    ctx->height = Height;
    return ctx;
}

constexpr int32_t W = 96, H = 64;
constexpr int kGop = 12;

bool HaveX264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

// Picture n: fine detail that moves with n, so that a neighbour's picture
// in its place shows as a large error.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> p(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t *px = &p[(static_cast<size_t>(y) * W + x) * 3];
            const double g = 60 * std::sin((x + 3 * n) / 3.0) + 40 * std::cos((y - 2 * n) / 4.0);
            px[0] = static_cast<uint8_t>(128 + g);
            px[1] = static_cast<uint8_t>(128 + g / 2 + 30 * std::sin(y / 9.0));
            px[2] = static_cast<uint8_t>(128 - g / 2 + 30 * std::cos(x / 11.0));
        }
    return p;
}

// Records picture i of Numbers painted as Picture(i) under the number
// Numbers[i]; true when
// everything was accepted and the file finished. *Encoders (when not null)
// gets the encoders the recording ran.
bool Record(const std::string &Path, const std::vector<int> &Numbers, const std::string &Options,
            int *Encoders = nullptr) {
    RecorderPtr r;
    if (tormel_open(Into(r), Path.c_str(), W, H, 25, 1, Options.c_str()) != 0) {
        ADD_FAILURE() << tormel_last_error();
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < Numbers.size(); ++i) {
        const std::vector<uint8_t> p = Picture(static_cast<int>(i));
        if (tormel_write(r.get(), p.data(), W * 3, TORMEL_BGR24, W, H, Numbers[i]) != 0) {
            ADD_FAILURE() << "picture " << i << ": " << tormel_last_error();
            ok = false;
            break;
        }
    }
    tormel_info info = {};
    tormel_get_info(r.get(), &info);
    if (Encoders) *Encoders = info.encoders;
    const bool finished = tormel_finish(r.get()) == 0;
    r.reset();
    return ok && finished;
}

struct PacketInfo {
    int64_t pts, dts;
    bool key;
};

struct Stream {
    std::vector<PacketInfo> packets;  // in file order
    std::vector<uint8_t> extradata;
    AVRational time_base{0, 1};
};

// The video packets of Path as the demuxer gives them.
Stream ReadPackets(const std::string &Path) {
    Stream s;
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, Path.c_str(), nullptr, nullptr) < 0) return s;
    if (avformat_find_stream_info(in, nullptr) >= 0) {
        const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0) {
            const AVCodecParameters *par = in->streams[v]->codecpar;
            s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
            s.time_base = in->streams[v]->time_base;
            AVPacket *pkt = av_packet_alloc();
            while (pkt && av_read_frame(in, pkt) >= 0) {
                if (pkt->stream_index == v)
                    s.packets.push_back({pkt->pts, pkt->dts, (pkt->flags & AV_PKT_FLAG_KEY) != 0});
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&in);
    return s;
}

// How often x264's settings message is in the file.
int SettingsMessages(const std::string &Path) {
    const std::string bytes = ReadWholeFile(Path);
    int count = 0;
    for (size_t at = bytes.find("x264 - core"); at != std::string::npos; at = bytes.find("x264 - core", at + 1))
        ++count;
    return count;
}

int64_t InPictures(int64_t T, AVRational TimeBase) { return av_rescale_q(T, TimeBase, AVRational{1, 25}); }

int ThreadsOfProcess() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

struct Case {
    const char *ext;
    int pictures;
    int step;  // between frame numbers; > 1 leaves gaps
};

// Printed by GoogleTest when a case fails.
void PrintTo(const Case &R, std::ostream *Os) {
    *Os << R.ext << ", " << R.pictures << " pictures, numbers " << R.step << " apart";
}

std::string CaseName(const ::testing::TestParamInfo<Case> &I) {
    return std::string(I.param.ext + 1) + "_" + std::to_string(I.param.pictures) + "_step" +
           std::to_string(I.param.step);
}

class ParallelFile : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelFile, ReadsBackAsOneEncodersStream) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    const Case c = GetParam();
    TempDir dir;
    std::vector<int> numbers;
    for (int i = 0; i < c.pictures; ++i) numbers.push_back(5 + i * c.step + (c.step > 1 ? i % 3 : 0));
    const std::string parallel = dir.file(std::string("three") + c.ext), single = dir.file(std::string("one") + c.ext);
    ASSERT_TRUE(Record(parallel, numbers, "codec=libx264:encoders=3:g=12:crf=16"));
    ASSERT_TRUE(Record(single, numbers, "codec=libx264:encoders=1:g=12:crf=16"));

    // Every picture, in order, with its own pixels, at its number's time.
    // Without gaps that is also the time one encoder gives it; with gaps
    // one encoder counts its first DTS back by the first gaps, and MPEG-TS,
    // FLV and AVI then move every picture later to make that DTS positive.
    // (AVI keeps no times: the decoder leaves some pictures without one.)
    const VideoInfo v = ReadVideo(parallel), one = ReadVideo(single, false);
    ASSERT_TRUE(v.opened);
    EXPECT_FALSE(v.decode_errors);
    EXPECT_EQ(v.codec, "h264");
    ASSERT_EQ(v.pictures.size(), numbers.size());
    ASSERT_EQ(one.pictures.size(), numbers.size());
    // MPEG-TS starts its times after the muxer's buffering delay: times are
    // compared from the first picture's.
    int64_t start = 0;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (v.pictures[i].pts != AV_NOPTS_VALUE) {
            start = InPictures(v.pictures[i].pts, v.time_base) - numbers[i];
            break;
        }
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        if (v.pictures[i].pts != AV_NOPTS_VALUE) {
            EXPECT_EQ(InPictures(v.pictures[i].pts, v.time_base) - start, numbers[i]);
        }
        if (c.step == 1) {
            EXPECT_EQ(v.pictures[i].pts, one.pictures[i].pts);
        }
        const int n = static_cast<int>(i);
        const double own = Psnr(v.pictures[i].bgr, Picture(n));
        EXPECT_GT(own, 30.0);
        if (i + 1 < numbers.size()) {
            EXPECT_GT(own, Psnr(v.pictures[i].bgr, Picture(n + 1)) + 3);
        }
    }

    // The same headers as one encoder, the settings message once, a key
    // picture exactly at every GOP's start, DTS increasing and never after
    // the PTS, PTS increasing in presentation order.
    const Stream p = ReadPackets(parallel), s = ReadPackets(single);
    EXPECT_EQ(p.extradata, s.extradata);
    EXPECT_EQ(SettingsMessages(parallel), 1);
    ASSERT_EQ(p.packets.size(), numbers.size());
    // Decode times as one encoder gives them, for every length: a recording
    // shorter than the encoder's delay has no picture to count back from.
    ASSERT_EQ(s.packets.size(), numbers.size());
    for (size_t i = 0; i < p.packets.size(); ++i) {
        EXPECT_EQ(p.packets[i].dts, s.packets[i].dts) << "packet " << i;
    }
    std::vector<int64_t> shown;
    for (size_t i = 0; i < p.packets.size(); ++i) {
        const PacketInfo &k = p.packets[i];
        SCOPED_TRACE("packet " + std::to_string(i));
        if (k.pts != AV_NOPTS_VALUE) shown.push_back(InPictures(k.pts, p.time_base) - start);
        if (i > 0 && k.dts != AV_NOPTS_VALUE && p.packets[i - 1].dts != AV_NOPTS_VALUE) {
            EXPECT_GT(k.dts, p.packets[i - 1].dts);
        }
        if (k.dts != AV_NOPTS_VALUE && k.pts != AV_NOPTS_VALUE) {
            EXPECT_LE(k.dts, k.pts);
        }
    }
    std::vector<int64_t> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a time twice";
    // Key pictures: by presentation index.
    for (const PacketInfo &k : p.packets) {
        if (k.pts == AV_NOPTS_VALUE) continue;
        const int64_t t = InPictures(k.pts, p.time_base) - start;
        const size_t index = static_cast<size_t>(std::find(numbers.begin(), numbers.end(), t) - numbers.begin());
        ASSERT_LT(index, numbers.size()) << "time " << t;
        EXPECT_EQ(k.key, index % kGop == 0) << "picture " << index;
    }
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const char *ext : {".mp4", ".mov", ".mkv", ".ts", ".flv", ".avi"})
        for (int pictures : {1, 2, 3, 11, 12, 13, 25, 97})
            for (int step : {1, 4}) cases.push_back({ext, pictures, step});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, ParallelFile, ::testing::ValuesIn(Cases()), CaseName);

// Each encoder's rate control sees its pictures one step apart, as one
// encoder would: the parallel file costs about the bytes of one encoder's
// at about its quality (a jump over the other encoders' runs, taken for
// one long picture, made the next pictures a third larger).
TEST(ParallelEncoder, BytesAndQualityAsOneEncoders) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    TempDir dir;
    std::vector<int> numbers;
    for (int i = 0; i < 120; ++i) numbers.push_back(i);
    struct Result {
        double bytes = 0, psnr = 0;
    };
    auto record = [&](const char *Name, const std::string &Options) {
        Result r;
        const std::string path = dir.file(Name);
        EXPECT_TRUE(Record(path, numbers, "codec=libx264:preset=slow:crf=16:g=12:" + Options));
        r.bytes = static_cast<double>(ReadWholeFile(path).size());
        const VideoInfo v = ReadVideo(path);
        EXPECT_EQ(v.pictures.size(), numbers.size());
        for (size_t i = 0; i < v.pictures.size(); ++i)
            r.psnr += Psnr(v.pictures[i].bgr, Picture(static_cast<int>(i))) / static_cast<double>(v.pictures.size());
        return r;
    };
    const Result one = record("one.mp4", "encoders=1:threads=1");
    for (const int count : {2, 3}) {
        SCOPED_TRACE(std::to_string(count) + " encoders");
        const Result several = record("several.mp4", "encoders=" + std::to_string(count));
        std::printf("%d encoders: %.1f%% bytes, %+.2f dB against one encoder\n", count,
                    100 * (several.bytes / one.bytes - 1), several.psnr - one.psnr);
        EXPECT_LT(several.bytes, one.bytes * 1.05);
        EXPECT_LT(std::fabs(several.psnr - one.psnr), 0.3);
    }
}

// The threads of the encoders end with the recording, however it ends.
TEST(ParallelEncoder, NoThreadOutlivesTheRecording) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    TempDir dir;
    const int before = ThreadsOfProcess();
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "freed while open");
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), dir.file("t.mkv").c_str(), W, H, 25, 1, "encoders=4"), 0) << tormel_last_error();
        tormel_info info = {};
        ASSERT_EQ(tormel_get_info(r.get(), &info), 0);
        EXPECT_EQ(info.encoders, 4);
        for (int n = 0; n < 60; ++n) {
            const std::vector<uint8_t> p = Picture(n);
            ASSERT_EQ(tormel_write(r.get(), p.data(), W * 3, TORMEL_BGR24, W, H, n), 0);
        }
        EXPECT_GT(ThreadsOfProcess(), before);
        if (finish) {
            EXPECT_EQ(tormel_finish(r.get()), 0);
        }
        r.reset();
        EXPECT_EQ(ThreadsOfProcess(), before);
        EXPECT_EQ(ReadVideo(dir.file("t.mkv"), false).pictures.size(), 60u);
    }
}

// What the library chooses: several encoders only for closed GOPs, runs of
// the fewest whole GOPs that make 12 pictures, and on its own only for
// libx264 (of sliced threads, three each from 6 cores on) with cores to
// spare; VP9 when asked for.
TEST(ParallelEncoder, PlanFollowsCoresAndEncoder) {
    struct Row {
        const char *encoder;
        int gop, b_frames, width, cores, requested;
        int count, run_length, threads;  // threads: each encoder's (MPEG-4, MPEG-2 and VP9 contexts ask for 1)
    };
    const Row rows[] = {
        {"libx264", 12, 3, 640, 1, 0, 1, 0, 0},       {"libx264", 12, 3, 640, 2, 0, 2, 12, 1},
        {"libx264", 12, 3, 640, 3, 0, 3, 12, 1},      {"libx264", 12, 3, 640, 4, 0, 2, 12, 2},
        {"libx264", 12, 3, 640, 5, 0, 2, 12, 2},      {"libx264", 12, 3, 640, 6, 0, 2, 12, 3},
        {"libx264", 12, 3, 640, 7, 0, 2, 12, 3},      {"libx264", 12, 3, 640, 9, 0, 3, 12, 3},
        {"libx264", 12, 3, 640, 15, 0, 4, 12, 3},     {"libx264", 12, 3, 640, 64, 0, 4, 12, 3},
        {"libx264", 12, 3, 3840, 15, 0, 2, 12, 6},    {"libx264", 12, 3, 640, 2, 3, 3, 12, 1},
        {"libx264", 12, 3, 1920, 15, 0, 2, 12, 6},    {"libx264", 12, 3, 1920, 7, 0, 2, 12, 3},
        {"libx264", 12, 3, 1280, 8, 0, 2, 12, 4},     {"libx264", 12, 3, 1920, 2, 0, 2, 12, 1},
        {"libx264", 12, 3, 1280, 64, 0, 2, 12, 6},    {"libx264", 12, 3, 1264, 15, 0, 4, 12, 3},
        {"libx264", 12, 3, 640, 15, 1, 1, 0, 0},      {"libx264", 25, 3, 640, 15, 2, 2, 25, 7},
        {"libx264", 5, 3, 640, 15, 2, 2, 15, 7},      {"libx264", 0, 3, 640, 15, 2, 1, 0, 0},
        // Ten seconds a GOP: runs that long only when asked for.
        {"libx264", 250, 3, 640, 15, 0, 1, 0, 0},     {"libx264", 60, 3, 640, 15, 0, 4, 60, 3},
        {"libx264", 250, 3, 640, 15, 3, 3, 250, 5},
        {"mpeg4", 12, 0, 640, 15, 0, 1, 0, 0},        {"mpeg4", 12, 0, 640, 15, 2, 2, 12, 1},
        {"mpeg4", 12, 2, 640, 15, 2, 1, 0, 0},        {"mpeg2video", 12, 0, 640, 8, 3, 3, 12, 1},
        {"rawvideo", 12, 0, 640, 15, 4, 1, 0, 0},
        // VP9 only when asked for: several cost it three times the memory.
        {"libvpx-vp9", 12, 0, 1280, 15, 0, 1, 0, 0},   {"libvpx-vp9", 12, 0, 1280, 8, 3, 3, 12, 1},
        {"libvpx-vp9", 5, 0, 1280, 7, 4, 4, 15, 1},
        // libaom too, in runs longer than its lag.
        {"libaom-av1", 12, 0, 1280, 15, 0, 1, 0, 0},   {"libaom-av1", 48, 0, 640, 6, 3, 3, 48, 1},
        {"libaom-av1", 12, 0, 640, 6, 2, 2, 48, 1},    {"libaom-av1", 5, 0, 640, 6, 2, 2, 50, 1},
    };
    for (const Row &r : rows) {
        const AVCodec *codec = avcodec_find_encoder_by_name(r.encoder);
        if (!codec) continue;
        SCOPED_TRACE(std::string(r.encoder) + " gop " + std::to_string(r.gop) + " width " + std::to_string(r.width) +
                     " cores " + std::to_string(r.cores) +
                     " requested " + std::to_string(r.requested));
        tormel::CodecContextPtr ctx(avcodec_alloc_context3(codec));
        ASSERT_TRUE(ctx);
        ctx->gop_size = r.gop;
        ctx->max_b_frames = r.b_frames;
        ctx->width = r.width;
        ctx->height = r.width * 9 / 16;
        const tormel::EncoderPlan plan = tormel::PlanEncoders(ctx.get(), r.cores, r.requested);
        EXPECT_EQ(plan.count, r.count);
        if (plan.count > 1) {
            EXPECT_EQ(plan.run_length, r.run_length);
            EXPECT_EQ(plan.run_length % r.gop, 0);
            EXPECT_EQ(plan.threads_each, r.threads);
            EXPECT_EQ(plan.sliced, std::string(r.encoder) == "libx264");
        }
    }
}

// x264's own option strings may change the GOP: such recordings keep one
// encoder, even when several are asked for.
TEST(ParallelEncoder, X264OptionStringsKeepOneEncoder) {
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) GTEST_SKIP() << "no libx264 in this FFmpeg";
    for (const char *option : {"x264-params", "x264opts"}) {
        SCOPED_TRACE(option);
        tormel::CodecContextPtr ctx = PlanContext(codec, 12, 640, 360);
        ASSERT_TRUE(ctx);
        EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 15, 3).count, 3);
        ASSERT_GE(av_opt_set(ctx->priv_data, option, "keyint=5", 0), 0);
        EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 15, 3).count, 1);
    }
}

// So may x265's (open-gop=1): the parallel encoders set it themselves.
TEST(ParallelEncoder, X265OptionStringKeepsOneEncoder) {
    const AVCodec *codec = avcodec_find_encoder_by_name("libx265");
    if (!codec) GTEST_SKIP() << "no libx265 in this FFmpeg";
    tormel::CodecContextPtr ctx = PlanContext(codec, 12, 640, 360);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 15, 3).count, 3);
    EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 15, 0).count, 1);
    ASSERT_GE(av_opt_set(ctx->priv_data, "x265-params", "open-gop=1", 0), 0);
    EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 15, 3).count, 1);
}

// The cores are those the calling thread may run on, not the machine's.
TEST(ParallelEncoder, CoresAreTheAffinityMask) {
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int all = CPU_COUNT(&saved);
    EXPECT_EQ(tormel::UsableCores(), all);
    CPU_ZERO(&one);
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &saved)) {
            CPU_SET(i, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(tormel::UsableCores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// A plan whose runs are no whole number of GOPs is refused with a reason;
// OpenEncoder then opens one encoder.
TEST(ParallelEncoder, RunsOfPartGopsAreRefused) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    tormel::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ASSERT_TRUE(ctx);
    ctx->width = W;
    ctx->height = H;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    ctx->gop_size = kGop;
    tormel::EncoderPlan plan;
    plan.count = 2;
    plan.run_length = 18;
    std::string reason;
    EXPECT_FALSE(tormel::ParallelEncoder::Open(ctx.get(), plan, &reason));
    EXPECT_NE(reason.find("GOP"), std::string::npos) << reason;
    plan.run_length = 24;
    const auto parallel = tormel::ParallelEncoder::Open(ctx.get(), plan, &reason);
    ASSERT_TRUE(parallel) << reason;
    EXPECT_EQ(parallel->Count(), 2);
    EXPECT_EQ(parallel->Context()->width, W);
    const auto single = tormel::OpenEncoder(ctx.get(), tormel::EncoderPlan(), &reason);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->Count(), 1);
}

// Pictures accepted and not yet handed back as packets stay within one run
// per encoder and two more (the encoders stay open from run to run, and a
// run's last pictures come out while its encoder takes its next run),
// however fast they come (what a killed process loses); the drain then
// gives back every one.
TEST(ParallelEncoder, InFlightStaysWithinOneRunPerEncoder) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    tormel::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ASSERT_TRUE(ctx);
    ctx->width = W;
    ctx->height = H;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    ctx->gop_size = kGop;
    tormel::FramePtr frame(av_frame_alloc());
    ASSERT_TRUE(frame);
    frame->width = W;
    frame->height = H;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    tormel::PacketPtr packet(av_packet_alloc());
    ASSERT_TRUE(packet);
    constexpr int kPictures = 20 * kGop;
    auto paint = [&](int n) {
        ASSERT_GE(av_frame_make_writable(frame.get()), 0);
        memset(frame->data[0], (n * 37) & 0xff, static_cast<size_t>(frame->linesize[0]) * H);
        frame->pts = n;
    };
    for (const bool sliced : {false, true}) {
        for (const int count : {2, 3}) {
            SCOPED_TRACE(std::to_string(count) + (sliced ? " encoders of sliced threads" : " encoders"));
            tormel::EncoderPlan plan;
            plan.count = count;
            // As the library plans them: a run waits for each encoder.
            plan.run_length = kGop;
            plan.queue = plan.run_length;
            plan.sliced = sliced;
            plan.threads_each = sliced ? 3 : 1;  // one thread each: as on 2 cores
            std::string reason;
            const auto e = tormel::ParallelEncoder::Open(ctx.get(), plan, &reason);
            ASSERT_TRUE(e) << reason;
            int received = 0, most = 0;
            auto take = [&] {
                int r;
                while ((r = e->Receive(packet.get())) == 0) {
                    ++received;
                    av_packet_unref(packet.get());
                }
                return r;
            };
            for (int n = 0; n < kPictures; ++n) {
                paint(n);
                ASSERT_EQ(e->Send(frame.get()), 0);
                ASSERT_EQ(take(), AVERROR(EAGAIN));
                most = std::max(most, n + 1 - received);
            }
            std::printf("%d encoders%s: at most %d pictures in flight\n", count, sliced ? " (sliced)" : "", most);
            EXPECT_LE(most, (count + 2) * plan.run_length);
            ASSERT_EQ(e->Send(nullptr), 0);
            EXPECT_EQ(take(), AVERROR_EOF);
            EXPECT_EQ(received, kPictures);
        }
    }
}

// Settings messages are dropped, every other unit kept byte for byte.
TEST(SettingsMessage, OnlyUserDataUnitsGo) {
    struct Row {
        const char *what;
        std::vector<uint8_t> in, out;
        int dropped;
    };
    const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f}, pps = {0, 0, 0, 1, 0x68, 0xee, 0x3c, 0x80};
    const std::vector<uint8_t> user = {0, 0, 1, 0x06, 0x05, 0x04, 'x', '2', '6', '4', 0x80};
    const std::vector<uint8_t> user4 = {0, 0, 0, 1, 0x06, 0x05, 0x02, 'a', 'b', 0x80};
    const std::vector<uint8_t> timing = {0, 0, 1, 0x06, 0x01, 0x01, 0x00, 0x80};  // pic timing: kept
    const std::vector<uint8_t> idr = {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Row rows[] = {
        {"nothing to drop", cat({sps, pps, idr}), cat({sps, pps, idr}), 0},
        {"user data between", cat({sps, pps, user, idr}), cat({sps, pps, idr}), 1},
        {"user data first, four-byte code", cat({user4, idr}), cat({idr}), 1},
        {"user data last", cat({idr, user}), cat({idr}), 1},
        {"two of them", cat({user4, sps, user, idr}), cat({sps, idr}), 2},
        {"other SEI kept", cat({timing, user, idr}), cat({timing, idr}), 1},
        {"only user data", cat({user}), {}, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        AVPacket *pkt = av_packet_alloc();
        ASSERT_TRUE(pkt);
        ASSERT_EQ(av_new_packet(pkt, static_cast<int>(r.in.size())), 0);
        if (!r.in.empty()) std::memcpy(pkt->data, r.in.data(), r.in.size());
        EXPECT_EQ(tormel::DropSettingsMessages(pkt), r.dropped);
        EXPECT_EQ(std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), r.out);
        av_packet_free(&pkt);
    }
}

}  // namespace

namespace {

// 20 000 small pictures into MPEG-TS (no index kept in memory): every run
// opens its encoder anew, and the memory in use after 20 000 pictures is
// that after 2 000.
TEST(ParallelEncoder, MemoryStaysFlatOverALongRecording) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    constexpr int32_t S = 32;
    constexpr int kPictures = 20000, kWarmUp = 2000;
    TempDir dir;
    const std::string path = dir.file("long.ts");
    RecorderPtr r;
    // Short GOPs at the earlier defaults: the memory of many runs is measured.
    ASSERT_EQ(tormel_open(Into(r), path.c_str(), S, S, 25, 1, "encoders=3:g=12:b=400k"), 0)
        << tormel_last_error();
    std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(S * S * 3, 40), std::vector<uint8_t>(S * S * 3, 200)};
    long before = 0;
    for (int n = 0; n < kPictures; ++n) {
        if (n == kWarmUp) before = MemoryInUse();
        ASSERT_EQ(tormel_write(r.get(), pictures[(n / 25) % 2].data(), S * 3, TORMEL_BGR24, S, S, n), 0) << n;
    }
    const long growth = MemoryInUse() - before;
    std::printf("memory in use grew by %ld bytes\n", growth);
    EXPECT_EQ(tormel_finish(r.get()), 0);
    r.reset();
    EXPECT_EQ(ReadVideo(path, false).pictures.size(), static_cast<size_t>(kPictures));
    if (!kMemoryMeasured) GTEST_SKIP() << "memory in use not measured under AddressSanitizer";
    EXPECT_LT(growth, kMemoryAllowance);
}

}  // namespace

namespace {

// The decision to go on with one encoder: bits per pixel of the first run
// below the plan's threshold, never for a plan without one.
TEST(ParallelEncoder, OneEncoderForEasyPictures) {
    tormel::EncoderPlan plan;
    plan.count = 2;
    plan.run_length = 12;
    plan.one_encoder_below = 0.08;
    // 12 pictures of 640x480 at 0.08 bits per pixel: 36864 bytes.
    struct Row {
        double below;
        int64_t bytes;
        int width, height;
        bool one;
    };
    const Row rows[] = {
        {0.08, 0, 640, 480, true},          {0.08, 36863, 640, 480, true}, {0.08, 36864, 640, 480, false},
        {0.08, 2000000, 640, 480, false},   {0.08, 36863, 0, 480, false},  {0.08, 36863, 640, 0, false},
        {0, 0, 640, 480, false},            {0.08, -1, 640, 480, false},
        {0.08, 9 * 36864 - 1, 1920, 1440, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.bytes) + " bytes, " + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + ", below " + std::to_string(r.below));
        plan.one_encoder_below = r.below;
        EXPECT_EQ(tormel::PrefersOneEncoder(plan, r.bytes, r.width, r.height), r.one);
    }

    // Only the library's own choice turns to one encoder; encoders=K keeps K.
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return;
    tormel::CodecContextPtr ctx = PlanContext(codec, 12, 640, 480);
    ASSERT_TRUE(ctx);
    EXPECT_GT(tormel::PlanEncoders(ctx.get(), 7, 0).one_encoder_below, 0);
    EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 7, 3).one_encoder_below, 0);
    EXPECT_GT(tormel::PlanEncoders(ctx.get(), 7, 0).one_encoder_smoother, 0);
    EXPECT_EQ(tormel::PlanEncoders(ctx.get(), 7, 3).one_encoder_smoother, 0);
}

// The first picture's roughness: second differences of the luma, so that a
// gradient has none and grain or edges much, whatever the rows' order;
// pictures without 8-bit luma in their first plane are not measured.
TEST(ParallelEncoder, SmoothFirstPictureDecides) {
    auto frame = [](AVPixelFormat Format, int W, int H, int (*Luma)(int, int)) {
        tormel::FramePtr f(av_frame_alloc());
        f->format = Format;
        f->width = W;
        f->height = H;
        EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
        EXPECT_EQ(av_frame_make_writable(f.get()), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(Luma(x, y));
        return f;
    };
    struct Row {
        const char *what;
        AVPixelFormat format;
        int w, h;
        int (*luma)(int, int);
        double low, high;  // the roughness expected, within [low, high]
    };
    const Row rows[] = {
        {"flat", AV_PIX_FMT_YUV420P, 64, 48, [](int, int) { return 90; }, 0, 0},
        {"a ramp", AV_PIX_FMT_YUV420P, 64, 48, [](int x, int y) { return x + 2 * y; }, 0, 0},
        {"a soft curve", AV_PIX_FMT_YUV444P, 200, 100, [](int x, int) { return 128 + int(100 * std::sin(x / 40.0)); },
         0, 0.9},
        // Columns alternating 0 and 100: 2 x 100 horizontally, none vertically.
        {"stripes", AV_PIX_FMT_NV12, 64, 48, [](int x, int) { return x % 2 * 100; }, 200, 200},
        {"a checker", AV_PIX_FMT_GRAY8, 64, 48, [](int x, int y) { return (x + y) % 2 * 50; }, 200, 200},
        {"RGB, not measured", AV_PIX_FMT_GBRP, 64, 48, [](int x, int) { return x % 2 * 100; }, -1, -1},
        {"10 bits, not measured", AV_PIX_FMT_YUV420P10LE, 64, 48, [](int, int) { return 0; }, -1, -1},
        {"too small", AV_PIX_FMT_YUV420P, 2, 2, [](int, int) { return 0; }, -1, -1},
    };
    tormel::EncoderPlan plan;
    plan.count = 2;
    plan.run_length = 12;
    plan.one_encoder_smoother = 1.0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        tormel::FramePtr f = frame(r.format, r.w, r.h, r.luma);
        const double roughness = tormel::LumaRoughness(f.get());
        EXPECT_GE(roughness, r.low);
        EXPECT_LE(roughness, r.high);
        EXPECT_EQ(tormel::PrefersOneEncoderFromStart(plan, roughness), roughness >= 0 && roughness < 1.0);
    }
    // Bottom-up rows (a negative stride) are read as well: a picture that
    // is the same upside down measures the same.
    tormel::FramePtr up = frame(AV_PIX_FMT_GRAY8, 64, 49, [](int x, int y) { return x % 5 * 30 + y % 2 * 40; });
    tormel::FramePtr down(av_frame_alloc());
    ASSERT_EQ(av_frame_ref(down.get(), up.get()), 0);
    down->data[0] = up->data[0] + 48 * up->linesize[0];
    down->linesize[0] = -up->linesize[0];
    EXPECT_GT(tormel::LumaRoughness(up.get()), 100);
    EXPECT_EQ(tormel::LumaRoughness(down.get()), tormel::LumaRoughness(up.get()));
    // Never for a plan without the threshold.
    plan.one_encoder_smoother = 0;
    EXPECT_FALSE(tormel::PrefersOneEncoderFromStart(plan, 0));
}

// Easy pictures recorded by the library's choice go on with one encoder,
// from the first picture on when it is smooth, else (the first picture not
// looked at) after the first runs, and the file reads back as one
// encoder's: every picture at its time with its pixels, key pictures
// exactly every GOP, the decode times one encoder gives, the settings
// message once. Pictures of fine detail keep the parallel encoders to the
// end.
TEST(ParallelEncoder, EasyPicturesGoOnWithOneEncoder) {
    if (!HaveX264()) GTEST_SKIP() << "no libx264 in this FFmpeg";
    constexpr int32_t kW = 320, kH = 240, kPictures = 240;
    // The fine detail, grey (4:2:0 would blur it in colour), costs 0.15
    // bits per pixel of one sliced thread (2 cores) in the first run, about
    // twice the easy pictures' threshold (coarser detail came within 4% of
    // it).
    auto paint = [&](bool Smooth, int n) {
        std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t *px = &p[(static_cast<size_t>(y) * kW + x) * 3];
                const double g = Smooth ? 100 * std::sin((x + 6 * n) / 40.0) + 20 * std::cos(y / 50.0)
                                        : 70 * std::sin((x + 3 * n) / 2.1) * std::cos((y - 2 * n) / 2.7) +
                                              40 * std::cos((x - y + 5 * n) / 3.3);
                px[0] = static_cast<uint8_t>(128 + g);
                px[1] = static_cast<uint8_t>(Smooth ? 128 + g / 2 : 128 + g);
                px[2] = static_cast<uint8_t>(Smooth ? 128 - g / 2 : 128 + g);
            }
        return p;
    };
    TempDir dir;
    struct Case {
        bool smooth, first_picture_decides;
        const char *switch_note;  // what the notes say, null: no switch
    };
    const Case cases[] = {
        {true, true, "one encoder of its own threads from picture 0 on, for pictures this smooth"},
        {true, false, "for pictures this easy (the first run: "},
        {false, true, nullptr},
    };
    for (const Case &c : cases) {
        const bool smooth = c.smooth;
        SCOPED_TRACE(std::string(smooth ? "smooth pictures" : "pictures of fine detail") +
                     (c.first_picture_decides ? "" : ", the first picture not looked at"));
        struct Restore {
            ~Restore() { tormel::SetFirstPictureDecides(true); }
        } restore;
        tormel::SetFirstPictureDecides(c.first_picture_decides);
        std::string notes;
        auto record = [&](const std::string &Path, const char *Options) {
            RecorderPtr r;
            ASSERT_EQ(tormel_open(Into(r), Path.c_str(), kW, kH, 25, 1, Options), 0) << tormel_last_error();
            for (int n = 0; n < kPictures; ++n) {
                const std::vector<uint8_t> p = paint(smooth, n);
                ASSERT_EQ(tormel_write(r.get(), p.data(), kW * 3, TORMEL_BGR24, kW, kH, n), 0) << tormel_last_error();
            }
            ASSERT_EQ(tormel_finish(r.get()), 0) << tormel_last_error();
            notes = tormel_get_notes(r.get());
        };
        const std::string chosen = dir.file("chosen.mp4"), single = dir.file("one.mp4");
        record(single, "codec=libx264:g=12:crf=16:encoders=1");
        record(chosen, "codec=libx264:g=12:crf=16");  // the library's choice
        const bool switched = notes.find("one encoder of its own threads from picture ") != std::string::npos;
        EXPECT_EQ(switched, c.switch_note != nullptr) << notes;
        if (c.switch_note) {
            EXPECT_NE(notes.find(c.switch_note), std::string::npos) << notes;
        }
        if (switched) std::printf("%s\n", notes.substr(notes.find("one encoder of")).c_str());

        const VideoInfo v = ReadVideo(chosen);
        ASSERT_TRUE(v.opened);
        EXPECT_FALSE(v.decode_errors);
        ASSERT_EQ(v.pictures.size(), static_cast<size_t>(kPictures));
        for (int n = 0; n < kPictures; ++n) {
            SCOPED_TRACE("picture " + std::to_string(n));
            EXPECT_EQ(InPictures(v.pictures[n].pts, v.time_base), n);
            const double own = Psnr(v.pictures[n].bgr, paint(smooth, n));
            EXPECT_GT(own, 30.0);
            if (n + 1 < kPictures) {
                EXPECT_GT(own, Psnr(v.pictures[n].bgr, paint(smooth, n + 1)) + 3);
            }
        }
        const Stream p = ReadPackets(chosen), s = ReadPackets(single);
        EXPECT_EQ(p.extradata, s.extradata);
        EXPECT_EQ(SettingsMessages(chosen), 1);
        ASSERT_EQ(p.packets.size(), static_cast<size_t>(kPictures));
        ASSERT_EQ(s.packets.size(), p.packets.size());
        for (size_t i = 0; i < p.packets.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i));
            EXPECT_EQ(p.packets[i].dts, s.packets[i].dts);
            if (i > 0) {
                EXPECT_GT(p.packets[i].dts, p.packets[i - 1].dts);
            }
            EXPECT_EQ(p.packets[i].key, InPictures(p.packets[i].pts, p.time_base) % kGop == 0);
        }
    }
}

}  // namespace

namespace {

// x265, VP9 and libaom in runs: the key picture at each run's start (forced,
// or libaom's own by count) is the only key it brings (the encoder counts
// its GOP on from it), so that keys stay exactly every GOP, whether a run is
// one GOP or several; every
// picture decodes with its own pixels, in order, with one encoder's DTS
// (x265's delay learnt from its first packet), the encoder's settings
// message once, the bytes about one encoder's.
TEST(ParallelEncoder, OtherEncodersReadBackAsOneEncoders) {
    struct Row {
        const char *encoder, *codec, *ext;
        int gop, pictures;
        const char *settings_message;  // what the encoder writes once, if anything
        double slack;                  // of the bytes against one encoder's; 0: not compared
    };
    // Each encoder takes several runs, and the last run is short.
    // The bytes of a few pictures are mostly headers and the container's
    // own, which the runs' settings move by more than the coding: they are
    // compared from a run of pictures on. x265's frame threads share a pool
    // whose timing moves its rate control: its files were seen up to 12%
    // apart from one encoder's on a busy machine, VP9's within 1%. One
    // libaom encoder at GOP 5 codes each later key of these small pictures
    // in up to ten times the first's bytes, its runs do not.
    const Row rows[] = {
        {"libvpx-vp9", "vp9", ".webm", 12, 61, nullptr, 0.08},
        {"libvpx-vp9", "vp9", ".mkv", 5, 70, nullptr, 0.08},
        {"libvpx-vp9", "vp9", ".mp4", 4, 13, nullptr, 0.08},
        {"libx265", "hevc", ".mp4", 12, 61, "x265 (build", 0.15},
        {"libx265", "hevc", ".mkv", 5, 47, "x265 (build", 0.15},
        {"libx265", "hevc", ".ts", 6, 3, "x265 (build", 0},
        {"libaom-av1", "av1", ".mkv", 12, 200, nullptr, 0.08},
        {"libaom-av1", "av1", ".webm", 5, 160, nullptr, 0},
        {"libaom-av1", "av1", ".mp4", 16, 100, nullptr, 0.08},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.encoder) + row.ext + " gop " + std::to_string(row.gop) + ", " +
                     std::to_string(row.pictures) + " pictures");
        if (!avcodec_find_encoder_by_name(row.encoder)) continue;
        TempDir dir;
        std::vector<int> numbers;
        for (int i = 0; i < row.pictures; ++i) numbers.push_back(i);
        const std::string parallel = dir.file(std::string("three") + row.ext);
        const std::string single = dir.file(std::string("one") + row.ext);
        const std::string settings = std::string("codec=") + row.encoder + ":g=" + std::to_string(row.gop);
        int encoders = 0;
        ASSERT_TRUE(Record(parallel, numbers, settings + ":encoders=3", &encoders));
        EXPECT_EQ(encoders, 3);
        ASSERT_TRUE(Record(single, numbers, settings + ":encoders=1"));

        const VideoInfo v = ReadVideo(parallel);
        ASSERT_TRUE(v.opened);
        EXPECT_FALSE(v.decode_errors);
        EXPECT_EQ(v.codec, row.codec);
        ASSERT_EQ(v.pictures.size(), numbers.size());
        int64_t start = 0;  // MPEG-TS starts after its muxer's delay
        if (v.pictures[0].pts != AV_NOPTS_VALUE) start = InPictures(v.pictures[0].pts, v.time_base);
        for (size_t i = 0; i < numbers.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const int n = static_cast<int>(i);
            EXPECT_EQ(InPictures(v.pictures[i].pts, v.time_base) - start, n);
            const double own = Psnr(v.pictures[i].bgr, Picture(n));
            EXPECT_GT(own, 25.0);
            if (i + 1 < numbers.size()) {
                EXPECT_GT(own, Psnr(v.pictures[i].bgr, Picture(n + 1)) + 3);
            }
        }
        const Stream p = ReadPackets(parallel), s = ReadPackets(single);
        // (x265's headers hold its settings, which the runs change.)
        if (!row.settings_message) {
            EXPECT_EQ(p.extradata, s.extradata);
        }
        ASSERT_EQ(p.packets.size(), numbers.size());
        ASSERT_EQ(s.packets.size(), numbers.size());
        for (size_t i = 0; i < p.packets.size(); ++i) {
            const PacketInfo &k = p.packets[i];
            SCOPED_TRACE("packet " + std::to_string(i));
            ASSERT_NE(k.pts, AV_NOPTS_VALUE);
            EXPECT_EQ(k.key, (InPictures(k.pts, p.time_base) - start) % row.gop == 0);
            EXPECT_EQ(k.dts, s.packets[i].dts);
            if (k.dts != AV_NOPTS_VALUE) {
                EXPECT_LE(k.dts, k.pts);
                if (i > 0 && p.packets[i - 1].dts != AV_NOPTS_VALUE) {
                    EXPECT_GT(k.dts, p.packets[i - 1].dts);
                }
            }
        }
        const std::string bytes = ReadWholeFile(parallel);
        if (row.settings_message) {
            size_t count = 0;
            for (size_t at = bytes.find(row.settings_message); at != std::string::npos;
                 at = bytes.find(row.settings_message, at + 1))
                ++count;
            EXPECT_EQ(count, 1u);
        }
        if (row.slack > 0) {
            const double ratio =
                static_cast<double>(bytes.size()) / static_cast<double>(ReadWholeFile(single).size());
            EXPECT_LT(ratio, 1 + row.slack);
            EXPECT_GT(ratio, 1 - row.slack);
        }
    }
}

}  // namespace
