// The command's own routines: natural order, image names, fitting, options.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "folder_listing.h"
#include "image_files.h"
#include "jpeg_reduction.h"
#include "option_string.h"
#include "options.h"
#include "picture_fit.h"
#include "temp_dir.h"
#include "file_contents.h"

extern "C" {
#include <libavutil/dict.h>
}

using namespace tormel_cli;

TEST(NaturalOrder, ComparesNumbersByValueAndLettersWithoutCase) {
    const struct {
        const char *before, *after;
    } pairs[] = {
        {"img2", "img10"},
        {"img9.png", "img10.png"},
        {"2", "10"},
        {"abc99", "abc100"},
        {"a1b2", "a1b10"},
        {"img10a", "img10b"},
        {"a", "B"},                  // case does not decide ...
        {"Img1", "img1"},            // ... unless nothing else does
        {"img2", "img02"},           // equal values: fewer leading zeros first
        {"img01", "img1x"},          // the shorter name first
        {"x", "x1"},
        {"file-1", "file1"},         // '-' sorts before the digits
        {"file1", "file_1"},         // '_' after them
        {"p999999999999999999999", "p1000000000000000000000"},  // beyond 64 bits
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(std::string(p.before) + " < " + p.after);
        EXPECT_TRUE(NaturalLess(p.before, p.after));
        EXPECT_FALSE(NaturalLess(p.after, p.before));
        EXPECT_FALSE(NaturalLess(p.before, p.before));
    }
}

TEST(NaturalOrder, SortsAShuffledFolder) {
    const std::vector<std::string> expected = {"frame0.png", "frame1.png", "frame2.png",  "frame9.png",
                                               "frame10.png", "Frame11.png", "frame11.png", "frame100.png"};
    std::vector<std::string> names = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::sort(names.begin(), names.end(), NaturalLess);
        ASSERT_EQ(expected, names);
    }
}

TEST(ImageNames, KnowsStillImageExtensionsInAnyCase) {
    const struct {
        const char *name;
        bool image;
    } cases[] = {{"a.png", true},  {"b.JPG", true},  {"c.jpeg", true}, {"d.tiff", true}, {"e.pgm", true},
                 {"f.bmp", true},  {"g.txt", false}, {"h.mp4", false}, {".png", false},  {"png", false},
                 {"i.png.bak", false}};
    for (const auto &c : cases) EXPECT_EQ(c.image, HasImageExtension(c.name)) << c.name;
}

TEST(FitInto, KeepsTheAspectAndCentres) {
    const struct {
        int32_t inWidth, inHeight, width, height;
        FitArea area;
    } cases[] = {
        {64, 48, 64, 48, {0, 0, 64, 48}},      // same size
        {32, 48, 64, 48, {16, 0, 32, 48}},     // narrower
        {128, 48, 64, 48, {0, 12, 64, 24}},    // wider
        {16, 16, 64, 48, {8, 0, 48, 48}},      // smaller, square
        {1280, 960, 64, 48, {0, 0, 64, 48}},   // larger, same aspect
        {1, 1000, 64, 48, {31, 0, 1, 48}},     // a sliver keeps one column
        {1000, 1, 64, 48, {0, 23, 64, 1}},
        {33, 48, 64, 48, {15, 0, 33, 48}},     // an odd width: the odd column on the right
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inWidth << "x" << c.inHeight << " into " << c.width << "x" << c.height);
        const FitArea a = FitInto(c.inWidth, c.inHeight, c.width, c.height);
        EXPECT_EQ(c.area.x, a.x);
        EXPECT_EQ(c.area.y, a.y);
        EXPECT_EQ(c.area.width, a.width);
        EXPECT_EQ(c.area.height, a.height);
    }
}

// The largest reduction whose decoded size covers the fitted area, shown as
// stored or turned: never one the picture would be enlarged after.
TEST(JpegReduction, CoversTheFittedAreaEitherWayRound) {
    const struct {
        int32_t width, height, videoWidth, videoHeight;
        int reduction;
    } cases[] = {
        {4000, 3000, 1920, 1080, 1},   // 2000x1500 covers 1440x1080, 1000x750 does not
        {1920, 1080, 1920, 1080, 0},   // the video's size
        {1000, 800, 1920, 1080, 0},    // enlarged
        {3840, 2160, 1920, 1080, 1},   // exactly half
        {3839, 2159, 1920, 1080, 1},   // odd sides rounded up: 1920x1080
        {3837, 2157, 1920, 1080, 0},   // 1919 wide at half: short of 1920
        {4000, 3000, 320, 240, 3},     // at most an eighth
        {64000, 48000, 320, 240, 3},
        {4000, 1000, 2000, 500, 1},    // turned, it would allow an eighth
        {1000, 4000, 2000, 500, 1},    // as stored, it would allow an eighth; turned, it needs half
        {1, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.videoWidth << "x"
                                        << c.videoHeight);
        EXPECT_EQ(c.reduction, JpegReduction(c.width, c.height, c.videoWidth, c.videoHeight));
    }
}

// The stored size from a JPEG's frame header, past an EXIF block; nothing
// from data cut before the header or from data that is no JPEG.
TEST(JpegStoredSize, ReadsTheFrameHeader) {
    tormel_test::TempDir dir;
    const std::string path = dir.path() + "/odd.jpg";
    ASSERT_TRUE(tormel_cli_test::WriteImage(path, 33, 17, tormel_cli_test::Rgb{200, 100, 50}));
    const std::string jpeg = tormel_test::ReadWholeFile(path);
    const std::string turned = tormel_cli_test::WithExifOrientation(jpeg, 6);
    const auto size = [](const std::string &Data, size_t Size) {
        int32_t w = -1, h = -1;
        const bool found = JpegStoredSize(reinterpret_cast<const uint8_t *>(Data.data()), Size, w, h);
        return found ? std::to_string(w) + "x" + std::to_string(h) : std::string("none");
    };
    EXPECT_EQ("33x17", size(jpeg, jpeg.size()));
    EXPECT_EQ("33x17", size(turned, turned.size()));
    EXPECT_EQ("none", size(turned, 40));  // cut before its frame header
    EXPECT_EQ("none", size(jpeg, 3));
    EXPECT_EQ("none", size("\x89PNG\r\n\x1a\n0000", 12));
}

TEST(Options, AcceptsEveryOptionForm) {
    const struct {
        std::vector<const char *> argv;
        std::string output;
        double rate;
        bool raw;
        std::vector<std::string> inputs;
    } cases[] = {
        {{"tormel", "encode", "-o", "a.mp4", "x.png"}, "a.mp4", 25.0, false, {"x.png"}},
        {{"tormel", "encode", "-oa.mp4", "--fps=30000/1001", "x.png", "y"}, "a.mp4", 30000.0 / 1001, false, {"x.png", "y"}},
        {{"tormel", "encode", "x.png", "--output", "a.avi", "--raw", "--fps", "12.5"}, "a.avi", 12.5, true, {"x.png"}},
        {{"tormel", "encode", "-o", "a.mp4", "--", "-x.png", "--raw"}, "a.mp4", 25.0, false, {"-x.png", "--raw"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[3]);
        const Options o = ParseArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(Command::Encode, o.command);
        EXPECT_EQ(c.output, o.output);
        EXPECT_DOUBLE_EQ(c.rate, o.rate);
        EXPECT_EQ(c.raw, o.raw);
        EXPECT_EQ(c.inputs, o.inputs);
    }
    const char *demo[] = {"tormel", "demo", "d.mp4", "--size", "320X240", "--seconds", "1.5", "-q"};
    const Options o = ParseArguments(8, demo);
    EXPECT_EQ(Command::Demo, o.command);
    EXPECT_EQ("d.mp4", o.output);
    EXPECT_EQ(320, o.width);
    EXPECT_EQ(240, o.height);
    EXPECT_DOUBLE_EQ(1.5, o.seconds);
    EXPECT_TRUE(o.quiet);
}

// The recorder's options as the command line gives them, and each of them
// back from FFmpeg's own reading of the text.
TEST(OptionString, HoldsEverySettingInOrderAndComesBackAsGiven) {
    const struct {
        std::vector<const char *> argv;
        std::string text;
        std::vector<std::pair<std::string, std::string>> read;  // as av_dict_parse_string gives them
    } cases[] = {
        {{"tormel", "demo", "o.mp4"}, "", {}},
        {{"tormel", "demo", "o.avi", "--raw"}, "format=avi:codec=rawvideo", {{"format", "avi"}, {"codec", "rawvideo"}}},
        {{"tormel", "encode", "-o", "o.mkv", "x.png", "--pix-fmt", "yuv444p", "--bitrate", "2M", "--gop", "30",
          "--preset", "fast", "--crf", "20", "--codec", "libx264"},
         "codec=libx264:crf=20:preset=fast:g=30:b=2M:pix_fmt=yuv444p",
         {{"codec", "libx264"}, {"crf", "20"}, {"preset", "fast"}, {"g", "30"}, {"b", "2M"}, {"pix_fmt", "yuv444p"}}},
        {{"tormel", "demo", "o.mp4", "-O", "x264-params=keyint=20:scenecut=0", "--option=movflags=+faststart"},
         "x264-params=keyint=20\\:scenecut=0:movflags=+faststart",
         {{"x264-params", "keyint=20:scenecut=0"}, {"movflags", "+faststart"}}},
        {{"tormel", "demo", "o.mp4", "-Ometadata=a\\b", "-O", "title= it's =x "},
         "metadata=a\\\\b:title=\\ it\\'s =x\\ ", {{"metadata", "a\\b"}, {"title", " it's =x "}}},
        // A key with ':' stays one key, for the library to name as unknown.
        {{"tormel", "demo", "o.mp4", "-O", "a:b=1"}, "a\\:b=1", {{"a:b", "1"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Options o = ParseArguments(static_cast<int>(c.argv.size()), c.argv.data());
        const std::string text = RecorderOptionString(o);
        EXPECT_EQ(c.text, text);
        AVDictionary *dict = nullptr;
        ASSERT_GE(av_dict_parse_string(&dict, text.c_str(), "=", ":", 0), 0);
        std::vector<std::pair<std::string, std::string>> read;
        for (const AVDictionaryEntry *e = nullptr; (e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX));)
            read.emplace_back(e->key, e->value);
        av_dict_free(&dict);
        EXPECT_EQ(c.read, read);
    }
}

TEST(OptionString, TellsWhetherTheContainerIsGiven) {
    const struct {
        std::vector<const char *> argv;
        bool given;
    } cases[] = {
        {{"tormel", "demo", "o.mp4"}, false},
        {{"tormel", "demo", "o.mp4", "--codec", "mpeg4", "-O", "formats=x"}, false},
        {{"tormel", "demo", "o.mp4", "--raw"}, true},
        {{"tormel", "demo", "o.mp4", "-O", "format=matroska"}, true},
    };
    for (const auto &c : cases) {
        const Options o = ParseArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(c.given, ContainerGiven(o)) << RecorderOptionString(o);
    }
}
