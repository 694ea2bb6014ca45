// Where the library's behaviour follows the installed FFmpeg: the containers
// it knows by extension, the encoders it lists and the pixel formats an
// encoder takes. Each case checks the library's rule against the installed
// FFmpeg, and states what FFmpeg 5.1 (libavformat and libavcodec 59) and
// FFmpeg 7.1 (61) give, the two versions the suite runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "codec_config.h"
#include "codec_list_items.h"
#include "recording_helpers.h"
#include "tormel/recorder.h"
#include "file_contents.h"
#include "recorder_ptr.h"
#include "utf16.h"
#include "temp_dir.h"

using namespace tormel_test;

namespace {

// What a release of FFmpeg gives for a case: only the two the suite runs on
// are stated; another version is checked against the rule alone.
enum Fact { kNo, kYes, kUnstated };

Fact ForThisVersion(int Major, bool In51, bool In71) {
    if (Major == 59) return In51 ? kYes : kNo;
    if (Major == 61) return In71 ? kYes : kNo;
    return kUnstated;
}

void ExpectFact(Fact Stated, bool Seen, const char *What) {
    if (Stated != kUnstated) {
        EXPECT_EQ(Seen, Stated == kYes) << What;
    }
}

// Extensions that FFmpeg 7.1 gives a container and 5.1 does not: 5.1 records
// them as an MPEG program stream (the library's choice for a name no muxer
// claims); 7.1 takes its own container and refuses when that container holds
// no video or has no encoder in the build, and records when it can: a still
// image format as one picture file holding the last picture, as for .png.
struct ExtensionCase {
    const char *name;
    bool known_in_51, known_in_71;
    bool recorded_when_known;  // the known container records (else refused)
    const char *reader;        // the reader's name for the file when recorded
    size_t kept = 5;           // pictures the known container keeps of 5
};

const ExtensionCase kExtensions[] = {
    {"v.mxf", true, true, true, "mxf"},           // the rate is read from the stream from 7 on
    {"v.vvc", false, true, false, "mpeg"},        // H.266 muxer, no H.266 encoder
    {"v.evc", false, true, false, "mpeg"},        // MPEG-5 EVC muxer, no EVC encoder
    {"v.ec3", false, true, false, "mpeg"},        // E-AC-3: audio only
    {"v.lc3", false, true, false, "mpeg"},        // LC3: audio only
    {"v.wbmp", false, true, true, "image2", 1},   // still images: the last picture
    {"v.hdr", false, true, true, "hdr_pipe", 1},
    {"v.mpg", true, true, true, "mpeg"},          // known to both: the same on both
};

TEST(FfmpegVersions, ContainerByExtension) {
    TempDir dir;
    for (const ExtensionCase &c : kExtensions) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const bool known = av_guess_format(nullptr, c.name, nullptr) != nullptr;
        ExpectFact(ForThisVersion(LIBAVFORMAT_VERSION_MAJOR, c.known_in_51, c.known_in_71), known,
                   "a muxer claims the extension");
        const bool recorded = !known || c.recorded_when_known;
        ASSERT_EQ(Open(path, 48, 64, 30000.0 / 1001.0, true), recorded) << tormel_last_error();
        if (!recorded) {
            EXPECT_TRUE(AllHandlesNull());
            EXPECT_FALSE(FileExists(path));
            continue;
        }
        EXPECT_EQ(AddPictures(5, 64, 48), 5);
        FFWriteFile();
        const VideoInfo info = ReadVideo(path, false);
        ASSERT_TRUE(info.opened);
        EXPECT_EQ(info.container, known ? c.reader : "mpeg");
        EXPECT_EQ(info.pictures.size(), known ? c.kept : 5u);
        EXPECT_FALSE(info.decode_errors);
        if (info.pictures.size() > 1) {
            EXPECT_EQ(av_cmp_q(info.avg_frame_rate, AVRational{30000, 1001}), 0)
                << info.avg_frame_rate.num << "/" << info.avg_frame_rate.den;
        }
    }
}

// Encoders that one of the two versions has and the other has not: the list
// FFGetCodec gives is the installed FFmpeg's.
struct EncoderCase {
    const char *name;
    bool in_51, in_71;
};

const EncoderCase kEncoders[] = {
    {"ayuv", true, false},   // folded into rawvideo
    {"wbmp", false, true},   // added after 5.1
    {"msrle", false, true},
    {"dxv", false, true},
    {"hdr", false, true},
    {"mpeg4", true, true},   // in both
};

std::vector<std::u16string> ListItems() {
    char16_t *list = nullptr;
    FFGetCodec(&list);
    std::vector<std::u16string> items;
    tormel::CodecListItems(list, items);
    free(list);
    return items;
}

TEST(FfmpegVersions, EncoderList) {
    const std::vector<std::u16string> items = ListItems();
    ASSERT_FALSE(items.empty());
    for (const EncoderCase &c : kEncoders) {
        SCOPED_TRACE(c.name);
        const AVCodec *codec = avcodec_find_encoder_by_name(c.name);
        ExpectFact(ForThisVersion(LIBAVCODEC_VERSION_MAJOR, c.in_51, c.in_71), codec != nullptr,
                   "FFmpeg has the encoder");
        if (!codec) continue;
        bool listed = false;
        for (const std::u16string &i : items) listed |= i == U16(codec->long_name);
        EXPECT_TRUE(listed);
    }
}

// Pixel formats an encoder gained: a pixel format chosen by option must be
// one the encoder lists, so 5.1 refuses to open what 7.1 records.
struct PixelFormatCase {
    const char *options;
    const char *pixel_format;
    bool in_51, in_71;
};

const PixelFormatCase kPixelFormats[] = {
    {"codec=jpeg2000:pixel_format=yuv422p10le", "yuv422p10le", false, true},
    {"codec=jpeg2000:pixel_format=yuv420p10le", "yuv420p10le", false, true},
    {"codec=ffv1:pixel_format=yuva444p12le", "yuva444p12le", false, true},
    {"codec=jpeg2000:pixel_format=yuv444p", "yuv444p", true, true},  // in both
};

bool EncoderLists(const char *Encoder, const char *PixelFormat) {
    const AVPixelFormat wanted = av_get_pix_fmt(PixelFormat);
    const AVPixelFormat *list = tormel::SupportedPixelFormats(avcodec_find_encoder_by_name(Encoder));
    for (const AVPixelFormat *p = list; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == wanted) return true;
    return false;
}

// A smooth picture (which every pixel format keeps closely), moving with N.
std::vector<uint8_t> Gradient(int Width, int Height, int N) {
    std::vector<uint8_t> bgr(static_cast<size_t>(Width) * Height * 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            uint8_t *p = &bgr[(static_cast<size_t>(y) * Width + x) * 3];
            p[0] = static_cast<uint8_t>(40 + 4 * x + 10 * N);
            p[1] = static_cast<uint8_t>(30 + 5 * y);
            p[2] = static_cast<uint8_t>(200 - 2 * (x + y));
        }
    return bgr;
}

TEST(FfmpegVersions, PixelFormatByOption) {
    TempDir dir;
    for (const PixelFormatCase &c : kPixelFormats) {
        SCOPED_TRACE(c.options);
        const std::string encoder = std::string(c.options).substr(6, std::string(c.options).find(':') - 6);
        const bool listed = EncoderLists(encoder.c_str(), c.pixel_format);
        ExpectFact(ForThisVersion(LIBAVCODEC_VERSION_MAJOR, c.in_51, c.in_71), listed,
                   "the encoder lists the pixel format");
        const std::string path = dir.file("p.avi");
        RecorderPtr r;
        const int opened = tormel_open(Into(r), path.c_str(), 32, 32, 25, 1, c.options);
        if (!listed) {
            EXPECT_LT(opened, 0);
            EXPECT_EQ(r.get(), nullptr);
            EXPECT_NE(std::string(tormel_last_error()).find(c.pixel_format), std::string::npos)
                << tormel_last_error();
            continue;
        }
        ASSERT_EQ(opened, TORMEL_OK) << tormel_last_error();
        tormel_info info{};
        ASSERT_EQ(tormel_get_info(r.get(), &info), TORMEL_OK);
        EXPECT_STREQ(info.pixel_format, c.pixel_format);
        std::vector<std::vector<uint8_t>> sent;
        for (int n = 0; n < 3; ++n) {
            sent.push_back(Gradient(32, 32, n));
            EXPECT_EQ(tormel_write(r.get(), sent.back().data(), 32 * 3, TORMEL_BGR24, 32, 32, n), TORMEL_OK);
        }
        EXPECT_EQ(tormel_finish(r.get()), TORMEL_OK);
        r.reset();
        const VideoInfo read = ReadVideo(path);
        EXPECT_EQ(read.pix_fmt, av_get_pix_fmt(c.pixel_format));
        EXPECT_FALSE(read.decode_errors);
        ASSERT_EQ(read.pictures.size(), sent.size());
        for (size_t n = 0; n < sent.size(); ++n) EXPECT_GT(Psnr(read.pictures[n].bgr, sent[n]), 30.0) << "picture " << n;
    }
}

}  // namespace
