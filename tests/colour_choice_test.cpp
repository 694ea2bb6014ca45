// The colours of a recording chosen from its options: what is given is
// kept, the rest goes with it, the picture's size chooses when nothing is
// given, and what cannot be converted or carried is refused by name. The
// tags are read back from the finished file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tormel/recorder.h"
#include "temp_dir.h"
#include "video_reader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace tormel_test;

namespace {

struct Tags {
    AVColorSpace matrix;
    AVColorRange range;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic trc;
};

struct ChoiceCase {
    const char *name;
    const char *file;
    int width, height;
    const char *options;
    Tags tags;
};

void PrintTo(const ChoiceCase &C, std::ostream *Os) { *Os << C.name; }

const Tags k601 = {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
const Tags k709 = {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
const Tags k709Full = {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
const Tags k601Full = {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
const Tags k2020 = {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10};

class ColourChoice : public ::testing::TestWithParam<ChoiceCase> {
protected:
    TempDir dir;
};

TEST_P(ColourChoice, TagsGoTogether) {
    const ChoiceCase &c = GetParam();
    const std::string path = dir.file(c.file);
    tormel_recorder *r = nullptr;
    const int opened = tormel_open(&r, path.c_str(), c.width, c.height, 25, 1, c.options);
    // From FFmpeg 7.1 on an encoder lists the ranges it takes (MPEG-4 part 2
    // only limited), and the library keeps to its list.
    if (opened == TORMEL_E_OPTION && std::string(tormel_last_error()).find("refuses color_range=pc") != std::string::npos)
        GTEST_SKIP() << tormel_last_error();
    ASSERT_EQ(opened, TORMEL_OK) << tormel_last_error();
    const std::string notes = tormel_get_notes(r);
    EXPECT_NE(notes.find(std::string("colours: matrix ") + av_color_space_name(c.tags.matrix) + ", range " +
                         av_color_range_name(c.tags.range) + ", primaries " +
                         av_color_primaries_name(c.tags.primaries) + ", transfer " +
                         av_color_transfer_name(c.tags.trc)),
              std::string::npos)
        << notes;
    const std::vector<uint8_t> grey(static_cast<size_t>(c.width) * c.height * 3, 128);
    ASSERT_EQ(tormel_write(r, grey.data(), c.width * 3, TORMEL_BGR24, c.width, c.height, 0), TORMEL_OK);
    ASSERT_EQ(tormel_finish(r), TORMEL_OK) << tormel_last_error();
    tormel_free(r);
    const VideoInfo v = ReadVideo(path, false);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.color_space, c.tags.matrix);
    EXPECT_EQ(v.color_range, c.tags.range);
    EXPECT_EQ(v.color_primaries, c.tags.primaries);
    EXPECT_EQ(v.color_trc, c.tags.trc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColourChoice,
    ::testing::Values(
        // Nothing given: what players assume for the size.
        ChoiceCase{"SdIsBt601", "a.mp4", 720, 576, "", k601},
        ChoiceCase{"TallerThanPalIsHd", "b.mp4", 720, 578, "", k709},
        ChoiceCase{"WideIsHd", "c.mkv", 1280, 360, "", k709},
        ChoiceCase{"HdIsBt709", "d.mkv", 1280, 720, "", k709},
        ChoiceCase{"JustUnderHdWidth", "e.mkv", 1278, 576, "", k601},
        // One given, the rest go with it, whatever the size.
        ChoiceCase{"MatrixGivesTheRest", "f.mp4", 64, 48, "colorspace=bt709", k709},
        ChoiceCase{"PrimariesGiveTheRest", "g.mp4", 64, 48, "color_primaries=bt709", k709},
        ChoiceCase{"TransferGivesTheRest", "h.mkv", 64, 48, "color_trc=bt709", k709},
        ChoiceCase{"PrimariesAndTransfer", "i.mp4", 64, 48, "color_primaries=bt709:color_trc=bt709", k709},
        ChoiceCase{"Bt601OnHd", "j.mp4", 1280, 720, "colorspace=smpte170m", k601},
        ChoiceCase{"Bt2020", "k.mkv", 64, 48, "colorspace=bt2020nc", k2020},
        ChoiceCase{"FullRangeKeepsTheSizesMatrix", "l.mp4", 64, 48, "color_range=pc", k601Full},
        ChoiceCase{"FullRangeOnHd", "m.mkv", 1280, 720, "color_range=jpeg", k709Full},
        ChoiceCase{"MatrixAndRange", "n.mkv", 64, 48, "colorspace=bt709:color_range=pc", k709Full},
        // Primaries of no known system: the transfer chooses the rest.
        ChoiceCase{"UnknownPrimariesThenTransfer", "v.mkv", 64, 48, "color_primaries=smpte432:color_trc=bt709",
                   {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE432, AVCOL_TRC_BT709}},
        // Each field given is kept as given.
        ChoiceCase{"MixedAsGiven", "o.mkv", 64, 48, "colorspace=bt709:color_primaries=bt470bg:color_trc=gamma28",
                   {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28}},
        // Another encoder, the tags in the container.
        ChoiceCase{"Mpeg4InMatroska", "p.mkv", 1280, 720, "codec=mpeg4", k709},
        ChoiceCase{"Vp9FullRange", "q.webm", 64, 48, "color_range=pc", k601Full},
        // Full range said by the stream, or by the container.
        ChoiceCase{"H264FullRangeInAvi", "s.avi", 64, 48, "codec=libx264:color_range=pc", k601Full},
        ChoiceCase{"Mpeg4FullRangeInMatroska", "t.mkv", 64, 48, "codec=mpeg4:color_range=pc", k601Full},
        ChoiceCase{"Mpeg4FullRangeInMp4", "u.mp4", 64, 48, "codec=mpeg4:color_range=pc", k601Full},
        // (its decoder reports JPEG's matrix as bt470bg, the same matrix)
        ChoiceCase{"MjpegIsFullRange", "r.mkv", 64, 48, "codec=mjpeg:colorspace=bt470bg",
                   {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_SMPTE170M}}),
    [](const ::testing::TestParamInfo<ChoiceCase> &I) { return std::string(I.param.name); });

struct RefusedCase {
    const char *name;
    const char *file;
    const char *options;
    const char *message;  // part of tormel_last_error()
};

void PrintTo(const RefusedCase &C, std::ostream *Os) { *Os << C.name; }

class ColourRefused : public ::testing::TestWithParam<RefusedCase> {
protected:
    TempDir dir;
};

// Colours the conversion cannot write, or the pixel format or the encoder
// cannot carry, are refused at open with the option's name and no file.
TEST_P(ColourRefused, WithTheReason) {
    const RefusedCase &c = GetParam();
    const std::string path = dir.file(c.file);
    tormel_recorder *r = nullptr;
    ASSERT_EQ(tormel_open(&r, path.c_str(), 64, 48, 25, 1, c.options), TORMEL_E_OPTION);
    EXPECT_EQ(r, nullptr);
    // Alternatives are separated by '|': from FFmpeg 7.1 on, encoders list
    // the ranges they take, and refuse first.
    const std::string message = tormel_last_error(), expected = c.message;
    bool found = false;
    for (size_t from = 0; from <= expected.size();) {
        const size_t bar = std::min(expected.find('|', from), expected.size());
        found |= message.find(expected.substr(from, bar - from)) != std::string::npos;
        from = bar + 1;
    }
    EXPECT_TRUE(found) << message;
    EXPECT_FALSE(ReadVideo(path, false).opened);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColourRefused,
    ::testing::Values(
        RefusedCase{"MatrixNotConverted", "a.mkv", "colorspace=ycgco", "colorspace=ycgco cannot be converted to"},
        RefusedCase{"ConstantLuminance", "b.mkv", "colorspace=bt2020c", "colorspace=bt2020c cannot be converted to"},
        RefusedCase{"LimitedInAJpegFormat", "c.mkv", "pix_fmt=yuvj420p:color_range=tv",
                    "color_range=tv cannot be carried by the pixel format yuvj420p"},
        RefusedCase{"MjpegLimited", "d.mkv", "codec=mjpeg:pix_fmt=yuv420p:color_range=tv",
                    "mjpeg refuses color_range=tv"},
        RefusedCase{"LimitedGrey", "e.mkv", "codec=ffv1:pix_fmt=gray:color_range=tv", "cannot be carried by gray"},
        // Full range where the file would not say so, players taking it for limited.
        RefusedCase{"FullRangeInMpeg4Avi", "f.avi", "codec=mpeg4:color_range=pc",
                    "color_range=pc (full range) is carried neither by mpeg4 nor by the avi container|"
                    "mpeg4 refuses color_range=pc"},
        RefusedCase{"FullRangeInMpeg2", "g.mpg", "codec=mpeg2video:color_range=pc",
                    "carried neither by mpeg2video nor by the mpeg container|mpeg2video refuses color_range=pc"},
        RefusedCase{"FullRangeInTheora", "h.ogv", "color_range=pc",
                    "carried neither by libtheora nor by the ogv container|libtheora refuses color_range=pc"}),
    [](const ::testing::TestParamInfo<RefusedCase> &I) { return std::string(I.param.name); });

// Limited range in a format of the JPEG encoder's list that is not a JPEG
// one opens when the host allows what is non-standard.
TEST(ColourChoiceTest, MjpegTakesLimitedRangeWhenNotStrict) {
    TempDir dir;
    const std::string path = dir.file("limited.mkv");
    tormel_recorder *r = nullptr;
    ASSERT_EQ(tormel_open(&r, path.c_str(), 64, 48, 25, 1, "codec=mjpeg:pix_fmt=yuv420p:color_range=tv:strict=-1"),
              TORMEL_OK)
        << tormel_last_error();
    ASSERT_EQ(tormel_finish(r), TORMEL_OK);
    tormel_free(r);
}


// Unasked, an HD picture gets BT.709 only where the file says so; where
// neither the stream nor the container can (MPEG-4 part 2 in AVI), BT.601,
// which FFmpeg and the readers built on it then assume: read back through
// FFmpeg without a word on the matrix (as they read it), the colour is kept.
TEST(ColourChoiceTest, HdIsBt709OnlyWhereTheFileSaysSo) {
    TempDir dir;
    const struct {
        const char *file, *options, *matrix;
    } rows[] = {{"hd.avi", "codec=mpeg4", "smpte170m"}, {"hd.mkv", "codec=mpeg4", "bt709"},
                {"hd.mp4", "", "bt709"}};
    const int W = 1280, H = 720;
    std::vector<uint8_t> bgr(static_cast<size_t>(W) * H * 3);
    for (size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = 200;      // blue
        bgr[i + 1] = 120;  // green
        bgr[i + 2] = 40;   // red
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        tormel_recorder *r = nullptr;
        ASSERT_EQ(tormel_open(&r, dir.file(row.file).c_str(), W, H, 25, 1, row.options), TORMEL_OK)
            << tormel_last_error();
        const std::string notes = tormel_get_notes(r);
        EXPECT_NE(notes.find(std::string("colours: matrix ") + row.matrix), std::string::npos) << notes;
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(tormel_write(r, bgr.data(), W * 3, TORMEL_BGR24, W, H, n), TORMEL_OK);
        ASSERT_EQ(tormel_finish(r), TORMEL_OK) << tormel_last_error();
        tormel_free(r);
        const VideoInfo v = ReadVideo(dir.file(row.file));
        ASSERT_EQ(v.pictures.size(), 3u);
        if (std::string(row.matrix) != "smpte170m") continue;  // tagged: players convert as tagged
        const std::vector<uint8_t> &p = v.pictures[0].bgr;
        const size_t centre = (static_cast<size_t>(H / 2) * W + W / 2) * 3;
        EXPECT_NEAR(p[centre], 200, 6);
        EXPECT_NEAR(p[centre + 1], 120, 6);
        EXPECT_NEAR(p[centre + 2], 40, 6);
    }
}

}  // namespace
