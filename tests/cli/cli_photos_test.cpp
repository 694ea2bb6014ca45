// Real photo folders: orientation, colour range, transparency, damaged
// files, output size and lists of names.
#include <unistd.h>

#include <fstream>

#include "cli_fixture.h"
#include "file_contents.h"

using namespace tormel_cli_test;

namespace {

// Corners of a shown picture: top left, top right, bottom left, bottom right.
enum Corner { TL, TR, BL, BR };

Rgb CornerOf(const VideoInfo &V, Corner C) {
    const int x = C == TL || C == BL ? 3 : V.width - 4, y = C == TL || C == TR ? 3 : V.height - 4;
    return PixelAt(V, 0, x, y);
}

// A 64x32 photo, blue, with a red top-left corner and a green top-right one,
// stored with each EXIF orientation: the video shows it turned.
TEST_F(CliTest, PhotosAreTurnedAsTheirExifOrientationSays) {
    Image("base.jpg", 64, 32, [](int x, int y) { return y < 8 && x < 16 ? Red : y < 8 && x >= 48 ? Green : Blue; });
    const std::string jpeg = ReadWholeFile(At("base.jpg"));
    const struct {
        int orientation;
        int width, height;
        Corner red, green;
    } cases[] = {
        {1, 64, 32, TL, TR}, {2, 64, 32, TR, TL}, {3, 64, 32, BR, BL}, {4, 64, 32, BL, BR},
        {5, 32, 64, TL, BL}, {6, 32, 64, TR, BR}, {7, 32, 64, BR, TR}, {8, 32, 64, BL, TL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string name = "o" + std::to_string(c.orientation);
        WriteText(At(name + ".jpg"), WithExifOrientation(jpeg, c.orientation));
        const RunResult r = Run({"encode", "--raw", "-q", "-o", name + ".avi", name + ".jpg"});
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(name + ".avi", 1, c.width, c.height);
        if (v.pictures.size() != 1 || v.width != c.width) continue;
        EXPECT_TRUE(Near(CornerOf(v, c.red), Red));
        EXPECT_TRUE(Near(CornerOf(v, c.green), Green));
    }
}

// Full-range and limited-range inputs read as their range says.
TEST_F(CliTest, InputsAreReadInTheirOwnColourRange) {
    const Rgb grey{200, 200, 200};
    ASSERT_TRUE(WriteImageAs(At("full.jpg"), 64, 48, [&](int, int) { return grey; }, "yuvj444p"));
    ASSERT_TRUE(WriteImageAs(At("limited.jpg"), 64, 48, [&](int, int) { return grey; }, "yuv444p", true));
    WriteY4m(At("full.y4m"), 64, 48, 200, 128, 128, true);      // Y 200 of 0-255
    WriteY4m(At("limited.y4m"), 64, 48, 200, 128, 128, false);  // Y 200 of 16-235: (200 - 16) * 255 / 219 = 214
    const struct {
        const char *input;
        Rgb shown;
    } cases[] = {{"full.jpg", grey}, {"limited.jpg", grey}, {"full.y4m", {200, 200, 200}}, {"limited.y4m", {214, 214, 214}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = std::string(c.input) + ".avi";
        const RunResult r = Run({"encode", "--raw", "-q", "-o", out, c.input});
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(out, 1, 64, 48);
        if (v.pictures.size() == 1) {
            EXPECT_TRUE(Near(PixelAt(v, 0, 32, 24), c.shown, 12));
        }
    }
}

// Left half opaque red, then half-transparent red, then fully transparent
// with green colour data hidden under it.
TEST_F(CliTest, TransparentPixelsShowTheBackground) {
    ASSERT_TRUE(WriteImageAs(At("alpha.png"), 64, 48,
                             [](int x, int) {
                                 return x < 32 ? Rgb{255, 0, 0, 255} : x < 48 ? Rgb{255, 0, 0, 128} : Rgb{0, 255, 0, 0};
                             },
                             "rgba"));
    const struct {
        std::vector<std::string> options;
        Rgb half, clear;
    } cases[] = {
        {{}, {128, 0, 0}, {0, 0, 0}},
        {{"--background", "white"}, {255, 127, 127}, {255, 255, 255}},
        {{"--background=#336699"}, {153, 51, 76}, {0x33, 0x66, 0x99}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string out = "bg" + std::to_string(n++) + ".avi";
        SCOPED_TRACE(out);
        std::vector<std::string> args = {"encode", "--raw", "-q", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("alpha.png");
        const RunResult r = Run(args);
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(out, 1, 64, 48);
        if (v.pictures.size() != 1) continue;
        EXPECT_TRUE(Near(PixelAt(v, 0, 10, 24), {255, 0, 0}, 12));
        EXPECT_TRUE(Near(PixelAt(v, 0, 40, 24), c.half, 12));
        EXPECT_TRUE(Near(PixelAt(v, 0, 58, 24), c.clear, 12));
    }
    EXPECT_EQ(2, Run({"encode", "-o", "x.avi", "--background", "nocolour", "alpha.png"}).status);
}

// Damaged files among good ones: the default stops at the first; with
// --keep-going each is skipped with a notice and counted.
TEST_F(CliTest, DamagedImagesStopTheRunOrAreSkippedWithKeepGoing) {
    Image("good.qoi", 64, 48, Green);
    Image("good.exr", 64, 48, Cyan);
    Image("good.jpg", 64, 48, Yellow);
    const std::string qoi = ReadWholeFile(At("good.qoi")), exr = ReadWholeFile(At("good.exr")),
                      jpg = ReadWholeFile(At("good.jpg"));
    const struct {
        const char *name;
        std::string bytes;
    } damaged[] = {
        {"cut05.qoi", qoi.substr(0, qoi.size() * 5 / 100)}, {"cut50.qoi", qoi.substr(0, qoi.size() / 2)},
        {"cut95.qoi", qoi.substr(0, qoi.size() * 95 / 100)}, {"cut05.exr", exr.substr(0, exr.size() * 5 / 100)},
        {"cut50.exr", exr.substr(0, exr.size() / 2)},       {"cut95.exr", exr.substr(0, exr.size() * 95 / 100)},
        {"cut50.jpg", jpg.substr(0, jpg.size() / 2)},       {"text.png", "no picture"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.name);
        WriteText(At(d.name), d.bytes);
        const RunResult r = Run({"encode", "--raw", "-o", "strict.avi", "good.qoi", d.name, "good.exr"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, LinesWith(r.err, std::string("error: ") + d.name + ": not a readable image")) << r.err;
        Video("strict.avi", 1, 64, 48);
    }
    std::vector<std::string> args = {"encode", "--raw", "--keep-going", "-o", "kept.avi", "good.qoi"};
    for (const auto &d : damaged) args.push_back(d.name);
    args.insert(args.end(), {"good.exr", "good.jpg"});
    const RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(8, LinesWith(r.err, "notice: skipped ")) << r.err;
    EXPECT_EQ(1, LinesWith(r.out, "kept.avi: 3 pictures, ")) << r.out;
    EXPECT_EQ(1, LinesWith(r.out, ", 8 unreadable images skipped, made in ")) << r.out;
    const VideoInfo v = Video("kept.avi", 3, 64, 48);
    const Rgb order[] = {Green, Cyan, Yellow};
    for (size_t i = 0; i < v.pictures.size() && i < 3; ++i) EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), order[i])) << i;

    // Damaged first pictures are skipped too; nothing readable writes nothing.
    const RunResult first = Run({"encode", "--raw", "-k", "-o", "first.avi", "text.png", "cut50.qoi", "good.jpg"});
    EXPECT_EQ(0, first.status) << first.err;
    Video("first.avi", 1, 64, 48);
    const RunResult none = Run({"encode", "--raw", "-k", "-o", "none.avi", "text.png", "cut50.qoi"});
    EXPECT_EQ(1, none.status);
    EXPECT_EQ(1, LinesWith(none.err, "error: none of the 2 images is readable; nothing written")) << none.err;
    EXPECT_FALSE(FileExists(At("none.avi")));
}

TEST_F(CliTest, SizeScalesEveryPictureToFit) {
    Image("wide.png", 64, 48, [](int x, int) { return x < 32 ? Red : Blue; });
    Image("tall.png", 24, 48, Green);
    const struct {
        const char *size;
        int width, height;
        int status;
        const char *notice;  // of an odd size padded by the library
    } cases[] = {
        {"32x24", 32, 24, 0, ""}, {"32", 32, 24, 0, ""}, {"40", 40, 30, 0, ""},
        {"34", 34, 26, 0, ""},  // 25.5 rounded to even
        {"96x48", 96, 48, 0, ""},
        {"33", 34, 24, 0, "the size 33x24, an odd size: the video is 34x24, the last column repeated"},
        {"33x25", 34, 26, 0, "the size 33x25, an odd size: the video is 34x26, the last column and row repeated"},
        {"0", 0, 0, 2, ""},  {"x24", 0, 0, 2, ""}, {"-32", 0, 0, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string out = std::string("s") + c.size + ".avi";
        const RunResult r = Run({"encode", "--raw", "-q", "--size", c.size, "-o", out, "wide.png", "tall.png"});
        EXPECT_EQ(c.status, r.status) << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(FileExists(At(out)));
            continue;
        }
        // Asked for: no notice of other sizes, only of a padding.
        EXPECT_EQ(*c.notice ? std::string("tormel: notice: ") + c.notice + "\n" : "", r.err);
        const VideoInfo v = Video(out, 2, c.width, c.height);
        if (v.pictures.size() != 2 || v.width != c.width) continue;
        // The wide picture fills the width: red left, blue right, centred.
        EXPECT_TRUE(Near(PixelAt(v, 0, c.width / 4, c.height / 2), Red));
        EXPECT_TRUE(Near(PixelAt(v, 0, c.width * 3 / 4, c.height / 2), Blue));
        // In a video wider than the picture's 4:3, black beside it: kept, not
        // stretched (a padded size is a column or row wider than its content).
        if (c.width * 3 > c.height * 4 && !*c.notice) {
            EXPECT_TRUE(Near(PixelAt(v, 0, 1, c.height / 2), Black));
        }
        // The tall one fills the height, black beside it.
        EXPECT_TRUE(Near(PixelAt(v, 1, c.width / 2, c.height / 2), Green));
        EXPECT_TRUE(Near(PixelAt(v, 1, 1, c.height / 2), Black));
    }
}

// --size and the option size= are the library's one fitting: for a 102x480
// picture both give 100x470 (the height 470.6 to the nearest even).
TEST_F(CliTest, SizeGivesWhatTheSizeOptionGives) {
    Image("tall.png", 102, 480, Green);
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"encode", "--raw", "-q", "--size", "100", "-o", "a.avi", "tall.png"}, "a.avi"},
        {{"encode", "--raw", "-q", "-O", "size=100", "-o", "b.avi", "tall.png"}, "b.avi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = Run(c.args);
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(c.output, 1, 100, 470);
        if (v.pictures.size() == 1) {
            EXPECT_TRUE(Near(PixelAt(v, 0, 50, 235), Green));
        }
    }
}

TEST_F(CliTest, DashReadsNamesFromStandardInput) {
    Folder("pics");
    Image("pics/1.png", 64, 48, Red);
    Image("pics/2.png", 64, 48, Green);
    Image("b c.png", 64, 48, Blue);  // a space in the name
    Image("d.png", 64, 48, White);
    const struct {
        std::string input;
        std::vector<std::string> inputs;
        std::vector<Rgb> shown;
    } cases[] = {
        {"b c.png\npics\n", {"-"}, {Blue, Red, Green}},
        {"d.png\r\n\nb c.png", {"-"}, {White, Blue}},  // CRLF, an empty line, no final line feed
        {"d.png\n", {"pics/2.png", "-", "pics/1.png"}, {Green, White, Red}},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string out = "list" + std::to_string(n++) + ".avi";
        SCOPED_TRACE(out);
        std::vector<std::string> args = {"encode", "--raw", "-q", "-o", out};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        RunSetup setup;
        setup.input = c.input;
        const RunResult r = Run(args, setup);
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(out, c.shown.size(), 64, 48);
        for (size_t i = 0; i < v.pictures.size() && i < c.shown.size(); ++i)
            EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), c.shown[i])) << i;
    }
    RunSetup missing;
    missing.input = "d.png\nnot-there.png\n";
    const RunResult r = Run({"encode", "-o", "m.avi", "-"}, missing);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1, LinesWith(r.err, "error: 'not-there.png': No such file or directory")) << r.err;
    EXPECT_EQ(1, Run({"encode", "-o", "e.avi", "-"}).status);  // no names
}

// Names that cannot be read, from a folder (links in a loop or to nothing,
// named as pictures) or from standard input (missing): without
// --keep-going the run stops at the first; with it each is skipped with a
// notice and counted, as a damaged image is.
TEST_F(CliTest, UnreadableNamesAreToldAndSkippedWithKeepGoing) {
    Folder("pics");
    Image("pics/1.png", 64, 48, Red);
    Image("pics/3.png", 64, 48, Green);
    ASSERT_EQ(0, symlink("2.png", At("pics/2.png").c_str()));        // a loop: 2.png -> 2.png
    ASSERT_EQ(0, symlink("nothing", At("pics/4.png").c_str()));      // to nothing
    Image("d.png", 64, 48, Blue);
    const struct {
        const char *name;
        std::string input;  // standard input
        std::vector<std::string> inputs;
        std::string strictError;  // without --keep-going
        int skipped;
        std::vector<Rgb> shown;  // with --keep-going
    } cases[] = {
        {"folder", "", {"pics"}, "error: pics/2.png: not a readable image", 2, {Red, Green}},
        {"dash", "d.png\nnot-there.png\npics/1.png\n", {"-"}, "error: 'not-there.png': No such file or directory",
         1, {Blue, Red}},
        {"dash_folder", "pics\nd.png\n", {"-"}, "error: pics/2.png: not a readable image", 2,
         {Red, Green, Blue}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.input = c.input;
        std::vector<std::string> strict = {"encode", "--raw", "-q", "-o", std::string(c.name) + "_strict.avi"};
        strict.insert(strict.end(), c.inputs.begin(), c.inputs.end());
        const RunResult s = Run(strict, setup);
        EXPECT_EQ(1, s.status);
        EXPECT_EQ(1, LinesWith(s.err, c.strictError)) << s.err;

        const std::string out = std::string(c.name) + ".avi";
        std::vector<std::string> kept = {"encode", "--raw", "-k", "-o", out};
        kept.insert(kept.end(), c.inputs.begin(), c.inputs.end());
        const RunResult k = Run(kept, setup);
        ASSERT_EQ(0, k.status) << k.err;
        EXPECT_EQ(c.skipped, LinesWith(k.err, "notice: skipped ")) << k.err;
        EXPECT_EQ(1, LinesWith(k.out, ", " + std::to_string(c.skipped) + " unreadable image")) << k.out;
        const VideoInfo v = Video(out, c.shown.size(), 64, 48);
        for (size_t i = 0; i < v.pictures.size() && i < c.shown.size(); ++i)
            EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), c.shown[i])) << i;
    }
}

// Every option of each command's --help, and every exit status, is in the
// man page.
TEST_F(CliTest, ManPageMatchesTheHelp) {
    std::string man = ReadWholeFile(TORMEL_MAN_PAGE);
    ASSERT_FALSE(man.empty());
    for (size_t at; (at = man.find("\\-")) != std::string::npos;) man.replace(at, 2, "-");
    for (const char *font : {"\\fB", "\\fR", "\\fI", "\\fP"})
        for (size_t at; (at = man.find(font)) != std::string::npos;) man.erase(at, 3);
    for (const char *command : {"encode", "demo"}) {
        const RunResult r = Run({command, "--help"});
        ASSERT_EQ(0, r.status);
        std::istringstream help(r.out);
        for (std::string line; std::getline(help, line);) {
            if (line.rfind("  -", 0) != 0) continue;
            std::istringstream words(line);
            for (std::string word; words >> word && word[0] == '-';) {
                if (word.back() == ',') word.pop_back();
                SCOPED_TRACE(std::string(command) + " " + word);
                EXPECT_NE(std::string::npos, man.find(word)) << word;
            }
        }
    }
    const RunResult overview = Run({"--help"});
    for (const char *status : {"130", "143", "129"}) {
        EXPECT_NE(std::string::npos, man.find(status)) << status;
        EXPECT_NE(std::string::npos, overview.out.find(status)) << status;
    }
}

}  // namespace
