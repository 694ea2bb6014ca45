// The recorder interface's rate control: each encoder's defaults, the host's
// bit rate, quality and quantiser in their place, lossless recordings read
// back exactly, and combinations an encoder cannot use refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tormel/recorder.h"
#include "temp_dir.h"
#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace tormel_test;

namespace {

constexpr int32_t W = 96, H = 64;
constexpr int kPictures = 12;

bool HaveEncoder(const char *Name) { return avcodec_find_encoder_by_name(Name) != nullptr; }

long FileSize(const std::string &Path) {
    struct stat st;
    return stat(Path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Detail that costs bits at every quality, moving from picture to picture.
std::vector<uint8_t> Picture(int N) {
    std::vector<uint8_t> bgr(static_cast<size_t>(W) * H * 3);
    uint32_t seed = 12345u;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t *p = &bgr[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = static_cast<uint8_t>(((x + 2 * N) * 7) ^ (y * 5));
            p[1] = static_cast<uint8_t>((y + N) * 4 + ((seed >> 16) & 31));
            p[2] = static_cast<uint8_t>(x * 3 + y + N * 9);
        }
    return bgr;
}

// Records kPictures pictures at Rate per second; the library's message when
// the open or a step fails, else "".
std::string Record(const std::string &Path, const std::string &Options, int Rate = 25, int Count = kPictures) {
    tormel_recorder *r = nullptr;
    if (tormel_open(&r, Path.c_str(), W, H, Rate, 1, Options.c_str()) != 0) return tormel_last_error();
    std::string failure;
    for (int n = 0; n < Count && failure.empty(); ++n) {
        const std::vector<uint8_t> p = Picture(n);
        if (tormel_write(r, p.data(), W * 3, TORMEL_BGR24, W, H, n) != 0) failure = tormel_last_error();
    }
    if (tormel_finish(r) != 0 && failure.empty()) failure = tormel_last_error();
    tormel_free(r);
    return failure;
}

// The pictures of a file's first video stream that are key pictures.
std::vector<int> KeyPictures(const std::string &Path) {
    std::vector<int> keys;
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, Path.c_str(), nullptr, nullptr) < 0) return keys;
    AVPacket *pkt = av_packet_alloc();
    int n = 0;
    while (pkt && av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == 0) {
            if (pkt->flags & AV_PKT_FLAG_KEY) keys.push_back(n);
            ++n;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return keys;
}

struct EncoderCase {
    const char *codec;
    const char *ext;
    const char *speed;  // options that keep the test fast; "" for none
    const char *low_quality, *high_quality;  // crf or q, worse and better
    const char *lossless;                    // options for lossless; null: none
};

void PrintTo(const EncoderCase &C, std::ostream *Os) { *Os << C.codec; }

const EncoderCase kEncoders[] = {
    {"libx264", "mp4", "preset=ultrafast", "crf=45", "crf=5", "qp=0"},
    {"libx265", "mkv", "preset=ultrafast", "crf=45", "crf=5", "x265-params=lossless=1"},
    {"libvpx", "webm", "deadline=realtime:cpu-used=8", "crf=60", "crf=4", nullptr},
    {"libvpx-vp9", "webm", "deadline=realtime:cpu-used=8", "crf=60", "crf=5", "lossless=1"},
    {"libaom-av1", "mkv", "cpu-used=8", "crf=60", "crf=5", "aom-params=lossless=1"},
    {"libsvtav1", "mkv", "preset=12", "crf=60", "crf=5", nullptr},
    {"mpeg4", "avi", "", "q=31", "q=2", nullptr},
    {"mpeg2video", "mpg", "", "q=31", "q=2", nullptr},
    {"mjpeg", "avi", "", "q=31", "q=2", nullptr},
};

std::string Join(const std::string &A, const std::string &B) { return A.empty() ? B : B.empty() ? A : A + ":" + B; }

class EncoderRate : public ::testing::TestWithParam<EncoderCase> {
protected:
    void SetUp() override {
        if (!HaveEncoder(GetParam().codec)) GTEST_SKIP() << "this FFmpeg has no " << GetParam().codec;
    }

    // The size of a recording with Settings, or -1 with the failure
    // reported.
    long SizeWith(const std::string &Name, const std::string &Settings) {
        const EncoderCase &c = GetParam();
        const std::string path = dir_.file(Name + "." + c.ext);
        const std::string failure = Record(path, Join(Join(std::string("codec=") + c.codec, c.speed), Settings));
        EXPECT_EQ("", failure) << Settings;
        if (!failure.empty()) return -1;
        const VideoInfo v = ReadVideo(path);
        EXPECT_FALSE(v.decode_errors) << Settings;
        EXPECT_EQ(static_cast<size_t>(kPictures), v.pictures.size()) << Settings;
        return FileSize(path);
    }

    TempDir dir_;
};

// Each setting moves the file's size its way: a low bit rate or a poor
// quality gives a smaller file than a high one, by half again at least, and the
// defaults lie between the quality's extremes.
TEST_P(EncoderRate, EachSettingMovesTheSizeItsWay) {
    const EncoderCase &c = GetParam();
    const long none = SizeWith("none", "");
    const struct {
        const char *what, *low, *high;
    } settings[] = {
        {"bit rate", "b=20k", "b=4M"},
        {"quality", c.low_quality, c.high_quality},
    };
    long low = 0, high = 0;
    for (const auto &s : settings) {
        SCOPED_TRACE(s.what);
        low = SizeWith(std::string(s.what) + "_low", s.low);
        high = SizeWith(std::string(s.what) + "_high", s.high);
        EXPECT_GT(2 * high, 3 * low) << s.low << ": " << low << " bytes, " << s.high << ": " << high << " bytes";
    }
    EXPECT_LT(low, none) << c.low_quality;
    EXPECT_LT(none, high) << c.high_quality;
}

// A lossless setting reads back exactly as the same pictures recorded
// uncompressed in the same pixel format.
TEST_P(EncoderRate, LosslessReadsBackBitExact) {
    const EncoderCase &c = GetParam();
    if (!c.lossless) GTEST_SKIP() << c.codec << " has no lossless mode";
    const std::string raw = dir_.file("raw.avi"), coded = dir_.file(std::string("lossless.") + c.ext);
    ASSERT_EQ("", Record(raw, "format=avi:codec=rawvideo:pix_fmt=yuv420p"));
    ASSERT_EQ("", Record(coded, Join(Join(std::string("codec=") + c.codec, c.speed), c.lossless)));
    const VideoInfo a = ReadVideo(raw), b = ReadVideo(coded);
    ASSERT_EQ(static_cast<size_t>(kPictures), a.pictures.size());
    ASSERT_EQ(a.pictures.size(), b.pictures.size());
    for (size_t i = 0; i < a.pictures.size(); ++i) EXPECT_TRUE(a.pictures[i].bgr == b.pictures[i].bgr) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderRate, ::testing::ValuesIn(kEncoders),
                         [](const ::testing::TestParamInfo<EncoderCase> &I) {
                             std::string name = I.param.codec;
                             for (char &ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The host's rate control against the defaults: with libx264 a bit rate
// or a quantiser of the host's is obeyed (the default crf gives way), and
// the sizes follow the settings.
TEST(RateControl, TheHostsChoiceReplacesTheDefault) {
    if (!HaveEncoder("libx264")) GTEST_SKIP() << "no libx264";
    TempDir dir;
    const struct {
        const char *name, *options;
        long min_bytes, max_bytes;  // for 12 pictures of 96x64 at 25 per second
    } cases[] = {
        {"low", "b=1k", 0, 3000},          // far below what the default quality spends
        {"high", "b=2M", 20000, 1 << 24},  // far above
        {"lossless", "qp=0", 60000, 1 << 24},
    };
    const std::string plain = dir.file("default.mp4");
    ASSERT_EQ("", Record(plain, "codec=libx264"));
    const long standard = FileSize(plain);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const std::string path = dir.file(std::string(c.name) + ".mp4");
        ASSERT_EQ("", Record(path, c.options));
        const long size = FileSize(path);
        EXPECT_GE(size, c.min_bytes);
        EXPECT_LE(size, c.max_bytes);
        EXPECT_NE(size, standard);
    }
}

// A key picture about every ten seconds by default, at every rate; the
// host's g replaces it.
TEST(RateControl, KeyPicturesAboutEveryTenSeconds) {
    TempDir dir;
    const struct {
        const char *codec;
        std::string options;
        int rate, pictures;
        std::vector<int> keys;
    } cases[] = {
        {"mpeg4", "codec=mpeg4", 2, 45, {0, 20, 40}},
        {"mpeg4", "codec=mpeg4", 5, 60, {0, 50}},
        {"mpeg4", "codec=mpeg4:g=7", 5, 20, {0, 7, 14}},
        {"libx264", "codec=libx264:preset=ultrafast:encoders=1", 3, 65, {0, 30, 60}},
        {"libx264", "codec=libx264:preset=ultrafast:g=9", 25, 20, {0, 9, 18}},
    };
    for (const auto &c : cases) {
        if (!HaveEncoder(c.codec)) continue;
        SCOPED_TRACE(c.options + " at " + std::to_string(c.rate) + "/s");
        const std::string path = dir.file("keys.mkv");
        ASSERT_EQ("", Record(path, c.options, c.rate, c.pictures));
        EXPECT_EQ(c.keys, KeyPictures(path));
    }
}

// Combinations an encoder would resolve by quietly ignoring one setting are
// refused at the open, naming both; those it uses together open.
TEST(RateControl, CombinationsAnEncoderCannotUseAreRefused) {
    TempDir dir;
    const struct {
        const char *codec, *ext, *options;
        const char *first, *second;  // both in the message; null: the open succeeds
    } cases[] = {
        {"libx264", "mp4", "b=100k:crf=20", "'b'", "'crf'"},
        {"libx264", "mp4", "crf=20:qp=10", "'crf'", "'qp'"},
        {"libx264", "mp4", "b=100k:qp=10", "'b'", "'qp'"},
        {"libx264", "mp4", "q=3", "libx264", "'q'"},
        {"libx265", "mkv", "b=100k:crf=20", "'b'", "'crf'"},
        {"libsvtav1", "mkv", "b=100k:crf=30", "'b'", "'crf'"},
        {"libvpx-vp9", "webm", "q=3", "libvpx-vp9", "'q'"},
        {"mpeg4", "avi", "b=100k:q=3", "'b'", "'q'"},
        {"mpeg4", "avi", "b=100k:global_quality=500", "'b'", "'global_quality'"},
        {"mjpeg", "avi", "qscale=4:b=1M", "'b'", "'qscale'"},
        {"mpeg4", "avi", "q=0", "'q'", "0"},
        {"libvpx-vp9", "webm", "crf=30:lossless=1", "'crf'", "'lossless'"},
        // Constrained quality: the crf with the bit rate as its ceiling.
        {"libvpx-vp9", "webm", "b=300k:crf=30:deadline=realtime:cpu-used=8", nullptr, nullptr},
        {"libaom-av1", "mkv", "b=300k:crf=30:cpu-used=8", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        if (!HaveEncoder(c.codec)) continue;
        SCOPED_TRACE(std::string(c.codec) + " " + c.options);
        const std::string failure =
            Record(dir.file(std::string("c.") + c.ext), std::string("codec=") + c.codec + ":" + c.options);
        if (!c.first) {
            EXPECT_EQ("", failure);
            continue;
        }
        EXPECT_NE(std::string::npos, failure.find(c.first)) << failure;
        EXPECT_NE(std::string::npos, failure.find(c.second)) << failure;
        EXPECT_EQ(TORMEL_E_OPTION, tormel_last_error_code());
    }
}

}  // namespace

namespace {

// The notes say which rate control the file was coded with, and whose
// choice it was.
TEST(RateControl, TheNotesStateTheRateControlAndWhoseChoice) {
    TempDir dir;
    const struct {
        const char *codec, *ext, *options, *said;
    } cases[] = {
        {"libx264", "mp4", "", "rate control: crf 21, a key picture at least every 250 pictures (the library's "
                               "defaults for libx264)"},
        {"libx264", "mp4", "b=100k", "rate control: bit rate 100000 bit/s, a key picture at least every 250 "
                                     "pictures (the host's b)"},
        {"libx264", "mp4", "crf=30:g=50", "rate control: crf 30, a key picture at least every 50 pictures "
                                          "(the host's crf)"},
        {"mpeg4", "avi", "", "rate control: q 3, "},
        {"mpeg4", "avi", "q=7", "rate control: q 7, a key picture at least every 250 pictures (the host's q)"},
        {"libvpx-vp9", "webm", "lossless=1:deadline=realtime", "rate control: lossless, "},
    };
    for (const auto &c : cases) {
        if (!HaveEncoder(c.codec)) continue;
        SCOPED_TRACE(std::string(c.codec) + " " + c.options);
        tormel_recorder *r = nullptr;
        const std::string options = Join(std::string("codec=") + c.codec, c.options);
        ASSERT_EQ(0, tormel_open(&r, dir.file(std::string("n.") + c.ext).c_str(), W, H, 25, 1, options.c_str()))
            << tormel_last_error();
        const std::string notes = tormel_get_notes(r);
        EXPECT_NE(std::string::npos, notes.find(c.said)) << notes;
        tormel_free(r);
    }
}

}  // namespace
