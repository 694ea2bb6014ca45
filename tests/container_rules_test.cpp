// What each container does with the pictures it is given: numbers below
// zero, rates it cannot time, MPEG-1's listed rates, still images, segment
// names, and what a killed process or a full disk leaves. Every case writes
// through the five exports (or the recorder interface, for an encoder
// choice) and reads the file back.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host_pictures.h"
#include "process_recording.h"
#include "tormel/recorder.h"
#include "in_folder.h"
#include "video_reader.h"
#include "file_contents.h"
#include "utf16.h"
#include "in_child.h"
#include "nothing_open_test.h"
#include "recorder_ptr.h"
#include "temp_dir.h"

using namespace tormel_test;

namespace {

constexpr int32_t W = 64, H = 48;
constexpr int32_t kAccepted = -11;

// Every test starts and ends with nothing open.
using ContainerTest = NothingOpenTest;
template <class P>
using ContainerTestP = NothingOpenTestP<P>;

// Checks that Path holds the grey pictures 0 .. Count-1 in order, each
// `Step` time units after the one before (Step 0: only increasing).
void ExpectSpacedPictures(const std::string &Path, int Count, int64_t Step) {
    VideoInfo v = ReadVideo(Path);
    ASSERT_TRUE(v.opened);
    EXPECT_FALSE(v.decode_errors);
    ASSERT_EQ(v.pictures.size(), static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        EXPECT_NEAR(MeanLevel(v.pictures[i]), Level(i), 5.0) << "picture " << i;
        if (i == 0 || v.pictures[i].pts == INT64_MIN || v.pictures[i - 1].pts == INT64_MIN) continue;
        if (Step > 0) {
            EXPECT_EQ(v.pictures[i].pts - v.pictures[i - 1].pts, Step) << "picture " << i;
        } else {
            EXPECT_GT(v.pictures[i].pts, v.pictures[i - 1].pts) << "picture " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Numbers below zero: every picture decodes, spaced as numbered, in every
// container. Step is one picture at 25/s in the time base the reader gives.

struct NegativeRow {
    const char *name;
    const char *ext;
    bool compressed;
    int32_t first;
    int64_t step;  // 0: only increasing (MPEG streams leave some times out)
};

// Printed by GoogleTest when a case fails.
void PrintTo(const NegativeRow &R, std::ostream *Os) { *Os << R.name; }

const NegativeRow kNegative[] = {
    {"mp4_From_1000", ".mp4", true, -1000, 512},
    {"mp4_From_5", ".mp4", true, -5, 512},
    {"mp4_FromMinimum", ".mp4", true, INT32_MIN, 512},
    {"mov_From_5", ".mov", true, -5, 512},
    {"m4v_From_1000", ".m4v", true, -1000, 512},
    {"ogv_From_5", ".ogv", true, -5, 1},
    {"ogv_From_1000", ".ogv", true, -1000, 1},
    {"mkv_From_1000", ".mkv", true, -1000, 40},
    {"avi_From_5", ".avi", true, -5, 1},
    {"rawavi_From_1000", ".avi", false, -1000, 1},
    {"mpg_From_1000", ".mpg", true, -1000, 0},
    {"ts_From_5", ".ts", true, -5, 3600},
    {"flv_From_1000", ".flv", true, -1000, 40},
    {"nut_From_5", ".nut", true, -5, 2048},
};

using NegativeNumbers = ContainerTestP<NegativeRow>;
TEST_P(NegativeNumbers, EveryPictureDecodesAtItsSpacing) {
    const NegativeRow &row = GetParam();
    const std::string path = dir_.file(std::string("v") + row.ext);
    ASSERT_TRUE(FFwFileName(U16(path).c_str(), H, W, 25.0, row.compressed));
    constexpr int kCount = 40;
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(AddGrey(W, H, i, row.first + i), kAccepted) << "picture " << i;
    FFWriteFile();
    ExpectSpacedPictures(path, kCount, row.step);
}
INSTANTIATE_TEST_SUITE_P(Rows, NegativeNumbers, ::testing::ValuesIn(kNegative),
                         [](const ::testing::TestParamInfo<NegativeRow> &I) { return std::string(I.param.name); });

// A recording that starts after 0 keeps its start where the container can
// hold it: the first picture of numbers 100.. shows at 4 s in MP4.
TEST_F(ContainerTest, PositiveStartKeptInMp4) {
    const std::string path = dir_.file("late.mp4");
    ASSERT_TRUE(FFwFileName(U16(path).c_str(), H, W, 25.0, true));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(AddGrey(W, H, i, 100 + i), kAccepted);
    FFWriteFile();
    VideoInfo v = ReadVideo(path);
    ASSERT_EQ(v.pictures.size(), 20u);
    EXPECT_EQ(v.pictures[0].pts, 100 * 512);
    EXPECT_EQ(v.pictures[19].pts, 119 * 512);
}

// ---------------------------------------------------------------------------
// Rates at the limits of a container's clock. A rate it cannot time is
// refused at the open, with nothing left on disk; the slowest and fastest it
// can time record every picture at distinct, increasing times. Each row runs
// in a child process: today's failure at such rates can be a crash.

struct RateRow {
    const char *name;
    const char *ext;
    bool compressed;
    double rate;
    bool opens;
};

// Printed by GoogleTest when a case fails.
void PrintTo(const RateRow &R, std::ostream *Os) { *Os << R.name; }

const RateRow kRates[] = {
    {"avi_1000_5", ".avi", true, 1000.5, false},
    {"avi_1000", ".avi", true, 1000, true},
    {"rawavi_1001", ".avi", false, 1001, false},
    {"asf_1500", ".asf", true, 1500, false},
    {"gif_500", ".gif", true, 500, false},
    {"gif_120", ".gif", true, 120, false},
    {"gif_60", ".gif", true, 60, false},
    {"gif_50", ".gif", true, 50, true},
    {"mkv_2000", ".mkv", true, 2000, false},
    {"webm_1001", ".webm", true, 1001, false},
    {"mkv_1000", ".mkv", true, 1000, true},
    {"flv_1500", ".flv", true, 1500, false},
    {"mp4_0_0001", ".mp4", true, 1e-4, false},
    {"mp4_0_00001", ".mp4", true, 1e-5, false},
    {"mp4_0_001", ".mp4", true, 1e-3, true},
    {"mpd_1e8", ".mpd", true, 1e8, false},
    {"m3u8_1e8", ".m3u8", true, 1e8, false},
    {"mp4_1e8", ".mp4", true, 1e8, true},
    {"ts_10000", ".ts", true, 10000, true},
};

// FFmpeg 5.1's HLS muxer keeps its first segment's output open from its
// header to its trailer, and frees neither when the context is freed without
// a trailer, as after a refused open: about 1.3 KB of FFmpeg's own per
// refused HLS open, kept out of the leak check. (Writing its trailer would
// write the playlist and segment the refusal is meant to leave out.)
class FfmpegLeakAllowed {
public:
    explicit FfmpegLeakAllowed(bool Allowed) : allowed_(Allowed) {
#if defined(__SANITIZE_ADDRESS__)
        if (allowed_) __lsan_disable();
#endif
    }
    ~FfmpegLeakAllowed() {
#if defined(__SANITIZE_ADDRESS__)
        if (allowed_) __lsan_enable();
#endif
    }

private:
    bool allowed_;
};

using RateLimits = ContainerTestP<RateRow>;
TEST_P(RateLimits, RefusedAtOpenOrEveryPictureTimed) {
    const RateRow &row = GetParam();
    const FfmpegLeakAllowed hls(std::string(row.ext) == ".m3u8" && !row.opens);
    const std::string path = dir_.file(std::string("v") + row.ext);
    constexpr int kCount = 10;
    // 0: as expected; 1: open; 2: a picture refused.
    const int status = RunInChild([&] {
        const bool opened = FFwFileName(U16(path).c_str(), H, W, row.rate, row.compressed);
        if (opened != row.opens) return 1;
        if (!opened) return 0;
        for (int i = 0; i < kCount; ++i)
            if (AddGrey(W, H, i, i) != kAccepted) return 2;
        FFWriteFile();
        return 0;
    });
    ASSERT_EQ(status, 0) << "1: open, 2: picture refused, other: crash";
    if (!row.opens) {
        // As for other header failures, FFwFileName leaves the file with the
        // header only; the recorder interface removes it, and its reason
        // names the container.
        EXPECT_FALSE(FileExists(path) && !ReadVideo(path, false).pictures.empty());
        RecorderPtr r;
        const std::string other = dir_.file(std::string("r") + row.ext);
        EXPECT_EQ(row.compressed ? tormel_open_fps(Into(r), other.c_str(), W, H, row.rate, nullptr)
                                 : tormel_open_fps(Into(r), other.c_str(), W, H, row.rate, "codec=rawvideo"),
                  TORMEL_E_UNSUPPORTED);
        EXPECT_EQ(r.get(), nullptr);
        EXPECT_NE(std::string(tormel_last_error()).find("container"), std::string::npos) << tormel_last_error();
        EXPECT_FALSE(FileExists(other));
        return;
    }
    ExpectSpacedPictures(path, kCount, 0);
}
INSTANTIATE_TEST_SUITE_P(Rows, RateLimits, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<RateRow> &I) { return std::string(I.param.name); });

// ---------------------------------------------------------------------------
// MPEG-1 below 19.5/s: the rate is fitted to the encoder's list (5, 10, 12,
// 15/s) and the file records at that rate.

struct Mpeg1Row {
    double asked;
    AVRational stored;
};

// Printed by GoogleTest when a case fails.
void PrintTo(const Mpeg1Row &R, std::ostream *Os) { *Os << "asked " << R.asked; }

const Mpeg1Row kMpeg1[] = {{1, {5, 1}}, {5, {5, 1}}, {10, {10, 1}}, {12, {12, 1}}, {15, {15, 1}}, {19, {15, 1}}};

using Mpeg1Rates = ContainerTestP<Mpeg1Row>;
TEST_P(Mpeg1Rates, OpenAtTheListedRate) {
    const Mpeg1Row &row = GetParam();
    const std::string path = dir_.file("v.mpg");
    ASSERT_TRUE(FFwFileName(U16(path).c_str(), H, W, row.asked, true)) << tormel_last_error();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(AddGrey(W, H, i, i), kAccepted);
    FFWriteFile();
    ExpectSpacedPictures(path, 20, 0);
    VideoInfo v = ReadVideo(path, false);
    EXPECT_EQ(av_cmp_q(v.avg_frame_rate, row.stored), 0) << v.avg_frame_rate.num << "/" << v.avg_frame_rate.den;
}
INSTANTIATE_TEST_SUITE_P(Rows, Mpeg1Rates, ::testing::ValuesIn(kMpeg1),
                         [](const ::testing::TestParamInfo<Mpeg1Row> &I) {
                             return "Rate" + std::to_string(static_cast<int>(I.param.asked));
                         });

// ---------------------------------------------------------------------------
// Still images: one picture file in the format its extension names, holding
// the last picture; .mjpg holds every picture.

struct StillRow {
    const char *ext;
    const char *codec;
    int pictures;  // read back
};

// Printed by GoogleTest when a case fails.
void PrintTo(const StillRow &R, std::ostream *Os) { *Os << R.ext; }

const StillRow kStills[] = {{".jpg", "mjpeg", 1}, {".jpeg", "mjpeg", 1}, {".png", "png", 1},
                            {".bmp", "bmp", 1},   {".tif", "tiff", 1},   {".mjpg", "mjpeg", 3}};

using StillImages = ContainerTestP<StillRow>;
TEST_P(StillImages, FileHoldsThePictures) {
    const StillRow &row = GetParam();
    const std::string path = dir_.file(std::string("still") + row.ext);
    ASSERT_TRUE(FFwFileName(U16(path).c_str(), H, W, 25.0, true)) << tormel_last_error();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddGrey(W, H, i, i), kAccepted);
    FFWriteFile();
    VideoInfo v = ReadVideo(path);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.codec, row.codec);
    ASSERT_EQ(v.pictures.size(), static_cast<size_t>(row.pictures));
    // One picture: the last; several: all in order. JPEG keeps full range,
    // so the grey levels come back where they were.
    const int first = 3 - row.pictures;
    for (int i = 0; i < row.pictures; ++i)
        EXPECT_NEAR(MeanLevel(v.pictures[i]), Level(first + i), 3.0) << "picture " << i;
    EXPECT_FALSE(FileExists(path + ".tmp"));
}
INSTANTIATE_TEST_SUITE_P(Rows, StillImages, ::testing::ValuesIn(kStills),
                         [](const ::testing::TestParamInfo<StillRow> &I) { return std::string(I.param.ext + 1); });

// ---------------------------------------------------------------------------
// Segmented outputs: the playlist lists its segments under plain names, as
// the host named the playlist, and the pictures read back through it.

std::vector<std::string> PlaylistEntries(const std::string &Path) {
    std::vector<std::string> entries;
    std::ifstream in(Path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') entries.push_back(line);
    return entries;
}


TEST_F(ContainerTest, PlaylistNamesSegmentsPlainly) {
    for (const bool relative : {true, false}) {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        const std::string name = relative ? "rel.m3u8" : dir_.file("abs.m3u8");
        const std::string stem = relative ? "rel" : "abs";
        InFolder(dir_.path(), [&] {
            ASSERT_TRUE(FFwFileName(U16(name).c_str(), H, W, 25.0, true)) << tormel_last_error();
            for (int i = 0; i < 30; ++i) ASSERT_EQ(AddGrey(W, H, i, i), kAccepted);
            FFWriteFile();
        });
        const std::vector<std::string> entries = PlaylistEntries(dir_.file(stem + ".m3u8"));
        ASSERT_FALSE(entries.empty());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i], stem + std::to_string(i) + ".ts");
            EXPECT_TRUE(FileExists(dir_.file(entries[i])));
        }
        ExpectSpacedPictures(dir_.file(stem + ".m3u8"), 30, 0);
    }
}

// ---------------------------------------------------------------------------
// A killed process and a full disk. With encoders that hold no picture back,
// what the muxer writes is all there is: Matroska, WebM and Ogg write each
// picture as it comes, so the file reads back every accepted picture but at
// most the last (its block may be cut short).

struct HeldRow {
    const char *name;
    const char *ext;
    const char *options;  // an encoder that holds nothing back
    int32_t width, height;  // libvpx is slow on large noise
};

// Printed by GoogleTest when a case fails.
void PrintTo(const HeldRow &R, std::ostream *Os) { *Os << R.name; }

const HeldRow kHeld[] = {
    {"mkv", ".mkv", "codec=mpeg4:b=400k", 320, 240},
    {"webm", ".webm", "lag-in-frames=0:deadline=realtime:cpu-used=8", 96, 64},
    {"ogv", ".ogv", "", 320, 240},
};

// A picture that compresses poorly, recognisable by its mean level.
std::vector<uint8_t> NoisyGrey(int32_t Width, int32_t Height, int N) {
    std::vector<uint8_t> p(static_cast<size_t>(Width) * Height * 3);
    uint32_t seed = static_cast<uint32_t>(N) * 2654435761u + 1;
    for (uint8_t &v : p) {
        seed = seed * 1664525u + 1013904223u;
        const int x = Level(N) + static_cast<int>((seed >> 24) % 41) - 20;
        v = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
    }
    return p;
}

// Pictures read back in order from the start, each recognised.
int PicturesInOrder(const std::string &Path) {
    VideoInfo v = ReadVideo(Path);
    int n = 0;
    while (n < static_cast<int>(v.pictures.size()) && std::abs(MeanLevel(v.pictures[n]) - Level(n)) < 6) ++n;
    return n;
}

using MuxerHoldsNothing = ContainerTestP<HeldRow>;
TEST_P(MuxerHoldsNothing, AfterKill) {
    const HeldRow &row = GetParam();
    const std::string path = dir_.file(std::string("v") + row.ext);
    const int32_t kW = row.width, kH = row.height;
    constexpr int kKilledAt = 95;  // inside a keyframe interval of 12
    const int status = RunInChild([&] {
        RecorderPtr r;
        if (tormel_open_fps(Into(r), path.c_str(), kW, kH, 25.0, row.options) != 0) return 1;
        for (int n = 0; n < kKilledAt; ++n) {
            const std::vector<uint8_t> p = NoisyGrey(kW, kH, n);
            if (tormel_write(r.get(), p.data(), kW * 3, TORMEL_BGR24, kW, kH, n) != 0) return 2;
        }
        raise(SIGKILL);
        return 3;
    });
    ASSERT_EQ(status, INT_MIN) << "1: open, 2: picture, 3: not killed";
    EXPECT_GE(PicturesInOrder(path), kKilledAt - 1);
}

TEST_P(MuxerHoldsNothing, AfterDiskFull) {
    const HeldRow &row = GetParam();
    const std::string mount = dir_.file("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = mount + "/v" + row.ext;
    const int32_t kW = row.width, kH = row.height;
    const int accepted = RunInChild([&] {
        RecorderPtr r;
        if (tormel_open_fps(Into(r), path.c_str(), kW, kH, 25.0, row.options) != 0) return 0;
        int n = 0;
        for (; n < 200000; ++n) {
            const std::vector<uint8_t> p = NoisyGrey(kW, kH, n);
            if (tormel_write(r.get(), p.data(), kW * 3, TORMEL_BGR24, kW, kH, n) != 0) break;
        }
        r.reset();
        return n;
    });
    const int kept = PicturesInOrder(path);
    umount(mount.c_str());
    ASSERT_GT(accepted, 100);
    ASSERT_LT(accepted, 200000) << "the disk never filled";
    EXPECT_GE(kept, accepted - 1);
    EXPECT_LE(kept, accepted + 1);  // the picture that met the full disk may be there too
}
INSTANTIATE_TEST_SUITE_P(Rows, MuxerHoldsNothing, ::testing::ValuesIn(kHeld),
                         [](const ::testing::TestParamInfo<HeldRow> &I) { return std::string(I.param.name); });

// ---------------------------------------------------------------------------
// Encoders that hold pictures back, in Matroska (which writes each packet as
// it comes). One x264 loses what its look-ahead and frame threads hold:
// 24 pictures at 15 cores, fewer on fewer. Parallel encoders hand a run to
// the file only after the runs before it, and take no new run while more
// than their count of runs would be in flight: they lose at most that many
// runs of 24.

struct HoldingRow {
    const char *name;
    const char *options;
};

// Printed by GoogleTest when a case fails.
void PrintTo(const HoldingRow &R, std::ostream *Os) { *Os << R.name; }

// At the five exports' H.264 settings, which run in parallel from 6 cores
// on (the recorder interface's own default looks 60 pictures ahead and
// keeps GOPs of 10 s, for which the library chooses one encoder).
const HoldingRow kHolding[] = {
    {"one_encoder", "preset=slow:crf=16:g=12:encoders=1"},
    {"three_encoders", "preset=slow:crf=16:g=12:encoders=3"},
    {"library_choice", "preset=slow:crf=16:g=12"},  // parallel from 6 cores on
};

constexpr int32_t kNoiseW = 320, kNoiseH = 240;
constexpr int kOneEncoderHolds = 32;  // 24 measured at 15 cores, and a margin
constexpr int kRunLength = 24;

// The most accepted pictures a recording with Encoders encoders may lose.
int MostLost(int Encoders) { return Encoders > 1 ? Encoders * kRunLength : kOneEncoderHolds; }

// The encoders a recording of noise with Options runs (opened on Path and
// removed again); 0 when it does not open.
int EncodersFor(const std::string &Path, const char *Options) {
    tormel_recorder *r = nullptr;
    if (tormel_open_fps(&r, Path.c_str(), kNoiseW, kNoiseH, 25.0, Options) != 0) return 0;
    tormel_info info = {};
    tormel_get_info(r, &info);
    tormel_free(r);
    unlink(Path.c_str());
    return info.encoders;
}

// Opens *R on Path for noise and records pictures until Stop(n) says so or
// a write fails; returns the pictures accepted, or -1 when the open failed.
template <class F>
int RecordNoise(tormel_recorder **R, const std::string &Path, const char *Options, F Stop) {
    if (tormel_open_fps(R, Path.c_str(), kNoiseW, kNoiseH, 25.0, Options) != 0) return -1;
    int n = 0;
    for (; !Stop(n); ++n) {
        const std::vector<uint8_t> p = NoisyGrey(kNoiseW, kNoiseH, n);
        if (tormel_write(*R, p.data(), kNoiseW * 3, TORMEL_BGR24, kNoiseW, kNoiseH, n) != 0) break;
    }
    return n;
}

using EncoderHoldsBack = ContainerTestP<HoldingRow>;
TEST_P(EncoderHoldsBack, AfterKill) {
    const HoldingRow &row = GetParam();
    const std::string path = dir_.file("v.mkv");
    const int encoders = EncodersFor(path, row.options);
    ASSERT_GT(encoders, 0) << tormel_last_error();
    constexpr int kKilledAt = 100;
    const int status = RunInChild([&] {
        tormel_recorder *r = nullptr;
        if (RecordNoise(&r, path, row.options, [](int N) { return N == kKilledAt; }) != kKilledAt) return 1;
        raise(SIGKILL);
        return 3;
    });
    ASSERT_EQ(status, INT_MIN) << "1: open or a picture failed, 3: not killed";
    const int kept = PicturesInOrder(path);
    RecordProperty("encoders", encoders);
    RecordProperty("kept", kept);
    EXPECT_GE(kept, kKilledAt - MostLost(encoders)) << encoders << " encoders";
    EXPECT_LE(kept, kKilledAt);
}

TEST_P(EncoderHoldsBack, AfterDiskFull) {
    const HoldingRow &row = GetParam();
    const std::string mount = dir_.file("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=3m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = mount + "/v.mkv";
    const int encoders = EncodersFor(path, row.options);
    const int accepted = RunInChild([&] {
        tormel_recorder *r = nullptr;
        const int n = RecordNoise(&r, path, row.options, [](int N) { return N == 100000; });
        tormel_free(r);
        return n;
    });
    const int kept = PicturesInOrder(path);
    umount(mount.c_str());
    RecordProperty("encoders", encoders);
    RecordProperty("accepted", accepted);
    RecordProperty("kept", kept);
    ASSERT_GT(encoders, 0);
    ASSERT_GT(accepted, MostLost(encoders));
    ASSERT_LT(accepted, 100000) << "the disk never filled";
    EXPECT_GE(kept, accepted - MostLost(encoders)) << encoders << " encoders";
    EXPECT_LE(kept, accepted + 1);  // the picture that met the full disk may be there too
}
INSTANTIATE_TEST_SUITE_P(Rows, EncoderHoldsBack, ::testing::ValuesIn(kHolding),
                         [](const ::testing::TestParamInfo<HoldingRow> &I) { return std::string(I.param.name); });

}  // namespace
