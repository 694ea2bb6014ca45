// The `tormel` command end to end: generated image files in, the written
// video decoded back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "file_contents.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace tormel_cli_test;
using tormel_test::FileExists;
using tormel_test::ReadVideo;
using tormel_test::TempDir;
using tormel_test::VideoInfo;

namespace {

// Each picture has a colour of its own, so the colour decoded at position i shows which file was
// put there. Three still formats are mixed to show that the order comes from the numbers in the
// names and not from the type. Six pictures at 10 per second give the 0.60 s of the summary.
TEST_F(CliTest, FolderGivesItsImagesInNaturalOrder) {
    Folder("pics");
    // Byte order would be img1, img10, img11, img2, img20, img3.
    const struct {
        const char *name;
        Rgb colour;
    } pictures[] = {{"img1.png", Red},     {"img2.jpg", Green},   {"img3.bmp", Blue},
                    {"img10.png", White},  {"img11.jpg", Yellow}, {"img20.bmp", Magenta}};
    for (const auto &p : pictures) Image(std::string("pics/") + p.name, 64, 48, p.colour);
    WriteText(At("pics/notes.txt"), "not a picture");
    // The name ends like an image but the content is text. If the folder listing took it, the run
    // would stop at an unreadable image with status 1, so the status 0 below also proves that it
    // was skipped.
    WriteText(At("pics/.hidden.png"), "not a picture either");

    const RunResult r = Run({"encode", "-o", "out.mp4", "--fps", "10", "pics"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(1, LinesWith(r.out, "out.mp4: 6 pictures, 0.60 s, mp4/h264")) << r.out;

    const VideoInfo v = Video("out.mp4", 6, 64, 48);
    EXPECT_EQ("h264", v.codec);
    // av_cmp_q compares the values of the two fractions and gives 0 when they are equal, so a rate
    // stored as 20/2 would pass as well as 10/1.
    EXPECT_EQ(0, av_cmp_q(v.frame_rate, AVRational{10, 1}));
    for (size_t i = 0; i < v.pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        // JPEG and h264 both change colours slightly, so the centre pixel is compared with Near
        // and not for equality.
        EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), pictures[i].colour));
    }
}

// The names are given as f, a, c, e, b, d, which is neither alphabetical nor grouped by format. A
// command that sorted files named one by one would put a.tif first and fail on the first colour.
TEST_F(CliTest, ReadsEachStillFormatInTheOrderGiven) {
    const struct {
        const char *name;
        Rgb colour;
    } pictures[] = {{"f.bmp", Blue}, {"a.tif", Cyan}, {"c.pgm", Gray},
                    {"e.jpg", Green}, {"b.ppm", Yellow}, {"d.png", Red}};
    std::vector<std::string> args = {"encode", "--raw", "-o", "out.avi"};
    // The same pass writes the image and adds its name to the arguments, so the array order is
    // both the order on the command line and the order expected in the video.
    for (const auto &p : pictures) {
        Image(p.name, 64, 48, p.colour);
        args.push_back(p.name);
    }
    const RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << r.err;

    const VideoInfo v = Video("out.avi", 6, 64, 48);
    EXPECT_EQ("rawvideo", v.codec);
    for (size_t i = 0; i < v.pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), pictures[i].colour));
    }
}

// A 111x75 picture has columns 0 to 110 and rows 0 to 74. Evening it to 112x76 adds column 111 and
// row 75, and the painted edges tell a repeated edge (red, green) from a padded one or from a
// picture stretched to the new size.
TEST_F(CliTest, OddFirstPictureIsEvenedByRepeatingItsLastColumnAndRow) {
    // Blue, with a red last column and a green last row.
    const Painter paint = [](int x, int y) { return x == 110 ? Red : y == 74 ? Green : Blue; };
    Image("a.png", 111, 75, paint);
    Image("b.png", 111, 75, paint);  // the same odd size: evened the same way, not scaled

    const RunResult r = Run({"encode", "--raw", "-o", "out.avi", "a.png", "b.png"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "notice: a.png is 111x75, an odd size: the video is 112x76")) << r.err;
    // The second picture is just as odd as the first, yet the total number of notices must stay at
    // one: its size equals that of the first picture, so there is nothing new to tell.
    EXPECT_EQ(1, LinesWith(r.err, "notice:")) << r.err;

    const VideoInfo v = Video("out.avi", 2, 112, 76);
    for (size_t i = 0; i < v.pictures.size(); ++i) {
        SCOPED_TRACE(i);
        // The probe is in the added column and well away from the green row. The next one is in
        // the added row and away from the red column, so neither reads the corner where the two
        // meet.
        EXPECT_TRUE(Near(PixelAt(v, i, 111, 20), Red));  // the repeated column
        EXPECT_TRUE(Near(PixelAt(v, i, 50, 75), Green));  // the repeated row
        EXPECT_TRUE(Near(PixelAt(v, i, 50, 20), Blue));
    }
}

// The first picture sets the video size to 64x48. The later ones keep their proportions and are
// scaled by the smaller of the two ratios: 16x16 could grow 4 times in width but only 3 times in
// height, so it becomes 48x48.
TEST_F(CliTest, OtherSizesAreScaledToFitWithOneNotice) {
    Image("1.png", 64, 48, Red);
    Image("2.png", 32, 48, Green);   // narrower: 32x48, bars left and right
    Image("3.png", 128, 48, Blue);   // wider: 64x24, bars above and below
    Image("4.png", 16, 16, White);   // smaller: 48x48, bars left and right

    const RunResult r = Run({"encode", "--raw", "-o", "out.avi", "1.png", "2.png", "3.png", "4.png"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "notice: 2.png is 32x48, not 64x48")) << r.err;
    // Three of the four pictures have another size, but only the first of them, 2.png, is
    // reported. A notice for each would make this count 3.
    EXPECT_EQ(1, LinesWith(r.err, "scaled to fit")) << r.err;

    const VideoInfo v = Video("out.avi", 4, 64, 48);
    // The probes stay clear of the edges of the bars. Picture 1 has bars of 16 columns on each
    // side, picture 2 bars of 12 rows above and below, and picture 3 bars of 8 columns on each
    // side. The probe at 32,2 in picture 3 is white because a picture scaled to the full height
    // leaves no bar at the top.
    const struct {
        int picture, x, y;
        Rgb colour;
    } probes[] = {{0, 2, 24, Red},    {1, 4, 24, Black},  {1, 32, 24, Green}, {1, 60, 24, Black},
                  {2, 32, 4, Black},  {2, 32, 24, Blue},  {2, 32, 44, Black}, {3, 2, 24, Black},
                  {3, 32, 24, White}, {3, 32, 2, White},  {3, 61, 24, Black}};
    for (const auto &p : probes) {
        SCOPED_TRACE(testing::Message() << "picture " << p.picture << " at " << p.x << "," << p.y);
        EXPECT_TRUE(Near(PixelAt(v, p.picture, p.x, p.y), p.colour));
    }
}

// The damaged file is third of four. The two before it must end up in a finished, decodable file,
// and the good img4.bmp after it must not be added, which is why exactly two pictures are
// expected.
TEST_F(CliTest, UnreadableImageStopsWithAFinishedFileOfThePicturesBefore) {
    // Noise, so that half of the file is far from a whole picture.
    const Painter noise = [](int x, int y) {
        // The casts to unsigned matter: the products overflow, and unsigned arithmetic wraps by
        // definition where int would be undefined. For x = 2 the first product is 5308871522,
        // which wraps to 1013904226. The three channels then take different bytes of the mixed
        // value.
        const unsigned v = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
        return Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    };
    Image("noise.png", 64, 48, noise);
    Image("noise.jpg", 64, 48, noise);
    const std::string png = ReadWholeFile(At("noise.png")), jpg = ReadWholeFile(At("noise.jpg"));
    // All three keep an image extension, so the folder listing takes them and only reading the
    // content can reject them. The halved files begin with a valid header, so checking the start
    // of the file is not enough: a decoder may hand back a partly filled picture, and that must
    // count as unreadable too.
    const struct {
        const char *kind, *name;
        std::string bytes;
    } damages[] = {{"text", "img3.png", "this is no picture"},
                   {"half-png", "img3.png", png.substr(0, png.size() / 2)},
                   {"half-jpeg", "img3.jpg", jpg.substr(0, jpg.size() / 2)}};

    for (const auto &d : damages) {
        SCOPED_TRACE(d.kind);
        const std::string folder = d.kind;
        Folder(folder);
        Image(folder + "/img1.png", 64, 48, Red);
        Image(folder + "/img2.jpg", 64, 48, Green);
        WriteText(At(folder + "/" + d.name), d.bytes);
        Image(folder + "/img4.bmp", 64, 48, Blue);

        // Each kind of damage has its own folder and its own output, so a file left by an earlier
        // round cannot make a later one pass.
        const std::string out = folder + ".mp4";
        const RunResult r = Run({"encode", "-o", out, folder});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, LinesWith(r.err, "error: " + folder + "/" + d.name + ": not a readable image")) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, "the 2 pictures before it are in")) << r.err;

        const VideoInfo v = Video(out, 2, 64, 48);
        // The probes below index pictures 0 and 1. With fewer decoded they would read past the
        // end, so this round stops here and the next kind of damage is still tried.
        if (v.pictures.size() != 2) continue;
        EXPECT_TRUE(Near(PixelAt(v, 0, 32, 24), Red));
        EXPECT_TRUE(Near(PixelAt(v, 1, 32, 24), Green));
    }
}

// The output may be opened only after the first picture has been read, since that picture gives
// the video size. Opening it earlier would empty the existing file before the error is known, and
// the comparison of its content at the end would fail.
TEST_F(CliTest, UnreadableFirstImageLeavesTheOutputAlone) {
    WriteText(At("out.mp4"), "an earlier file");
    WriteText(At("bad.png"), "no picture");
    Image("good.png", 64, 48, Red);

    const RunResult r = Run({"encode", "-o", "out.mp4", "bad.png", "good.png"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1, LinesWith(r.err, "error: bad.png: not a readable image")) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "nothing written")) << r.err;
    EXPECT_EQ("an earlier file", ReadWholeFile(At("out.mp4")));
}

TEST_F(CliTest, WrongCommandLinesPrintTheUsageAndGiveStatus2) {
    // The image exists, so a line that names it is refused for its form and not for a missing
    // input.
    Image("a.png", 64, 48, Red);
    // The lines cover a missing or unknown command, missing or surplus operands, unknown options,
    // malformed values and options that exclude each other. In the last line --codec takes a.png
    // as its value, so no input would be left even if the empty --gop= were let through.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"frobnicate"},
        {"--raw"},
        {"encode"},
        {"encode", "-o", "x.mp4"},
        {"encode", "-o"},
        {"encode", "--bogus", "-o", "x.mp4", "a.png"},
        {"encode", "-o", "x.mp4", "--fps", "fast", "a.png"},
        {"encode", "-o", "x.mp4", "--fps", "30/", "a.png"},
        {"encode", "-o", "x.mp4", "--quiet=yes", "a.png"},
        {"demo"},
        {"demo", "a.mp4", "b.mp4"},
        {"demo", "x.mp4", "--size", "640"},
        {"demo", "x.mp4", "--size", "640x"},
        {"demo", "x.mp4", "--seconds", "-1"},
        {"demo", "x.mp4", "--seconds", "0"},
        {"demo", "x.mp4", "-o", "y.mp4"},
        {"encoders", "extra"},
        {"demo", "x.mp4", "-O", "novalue"},
        {"demo", "x.mp4", "-O", "=value"},
        {"demo", "x.mp4", "-O"},
        {"demo", "x.mp4", "--raw", "--codec", "mpeg4"},
        {"encode", "-o", "x.mp4", "--crf", "a.png"},
        {"encode", "-o", "x.mp4", "--gop=", "--codec", "a.png"},
    };
    for (const auto &line : lines) {
        // The joined arguments only label a failure, since the lines have no name of their own.
        // The label is empty for the line without arguments.
        std::string shown;
        for (const std::string &a : line) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = Run(line);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(1, LinesWith(r.err, "usage: tormel")) << r.err;
        EXPECT_EQ("", r.out);
        // Most lines name x.mp4 as the output, so this shows that the whole command line is judged
        // before any output is opened.
        EXPECT_FALSE(FileExists(At("x.mp4")));
    }
}

TEST_F(CliTest, RefusedOutputsNameTheirCause) {
    Image("a.png", 64, 48, Red);
    // This makes afile/x.mp4 fail because its parent is not a folder, a different cause from
    // missing/x.mp4, whose parent does not exist. The two must be reported with different words.
    WriteText(At("afile"), "a file, not a folder");
    // Every cause is the library's reason (tormel_last_error); a refused
    // open leaves no file behind.
    const struct {
        std::vector<std::string> args;
        std::string output, cause;
    } cases[] = {
        {{"demo", "odd.mp4", "--size", "641x480", "-O", "pad=0"}, "odd.mp4",
         "the picture size 641x480 is not positive and even (with pad=0 odd sizes are refused)"},
        {{"demo", "zero.mp4", "--size", "0x480"}, "zero.mp4", "the picture size 0x480 is not positive"},
        {{"demo", "times.avi", "-O", "time_base=1/1000"}, "times.avi",
         "the avi container times its pictures by its rate only, 25/1 per second"},
        {{"demo", "rate.mp4", "--fps", "0"}, "rate.mp4", "the rate is not positive and finite"},
        {{"demo", "inf.mp4", "--fps", "inf"}, "inf.mp4", "the rate is not positive and finite"},
        {{"demo", "sound.wav"}, "sound.wav", "the wav container holds no video"},
        {{"demo", "missing/x.mp4"}, "missing/x.mp4", "the folder 'missing' does not exist"},
        {{"demo", "afile/x.mp4"}, "afile/x.mp4", "cannot create 'afile/x.mp4': Not a directory"},
        {{"demo", "..avi"}, "..avi", "the name '..avi' is refused: its last component is '.'"},
        {{"demo", "big.3gp", "--size", "642x480"}, "big.3gp", "h263 refused to open for 642x480"},
        {{"demo", "sound.mp3"}, "sound.mp3", "the mp3 muxer could not write the header"},
        {{"encode", "-o", "missing/x.mp4", "a.png"}, "missing/x.mp4", "the folder 'missing' does not exist"},
        {{"encode", "-o", "rate.mp4", "--fps", "-25", "a.png"}, "rate.mp4", "the rate is not positive and finite"},
        {{"encode", "-o", "..mkv", "a.png"}, "..mkv", "the name '..mkv' is refused"},
        {{"encode", "-o", "sound.mp3", "a.png"}, "sound.mp3", "the mp3 muxer could not write the header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        // The default length of the demo is 5 seconds. With 0.2 a run that is wrongly accepted
        // ends after a few pictures, at the default rate 25 x 0.2 = 5. The arguments are copied
        // first because the table is const.
        if (args[0] == "demo") args.insert(args.end(), {"--seconds", "0.2"});
        ExpectRefused(args, c.output, c.cause);
    }
}

// Video encoders by default, every kind with --all: one a line, the short
// name --codec takes, then (with --all) the kind, then the long name; those
// that need a device marked.
TEST_F(CliTest, EncodersListsShortAndLongNamesOneALine) {
    const struct {
        std::vector<std::string> args;
        bool all;
    } cases[] = {{{"encoders"}, false}, {{"encoders", "--all"}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.all ? "--all" : "video");
        const RunResult r = Run(c.args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        std::istringstream lines(r.out);
        std::vector<std::string> listed;
        for (std::string line; std::getline(lines, line);) listed.push_back(line);
        size_t n = 0;
        // av_codec_iterate keeps its position in this pointer, which must start as null, and
        // returns null after the last codec. The expected list is thus the registry of the
        // libavcodec this test runs with, and the command must print it in the same order.
        void *cursor = nullptr;
        while (const AVCodec *codec = av_codec_iterate(&cursor)) {
            // The registry holds decoders too. Skipped codecs do not advance n, so n stays the
            // index of the next line the command should have printed.
            if (!av_codec_is_encoder(codec) || (!c.all && codec->type != AVMEDIA_TYPE_VIDEO)) continue;
            SCOPED_TRACE(codec->name);
            // The check must stop the test when it fails, because the next statement indexes the
            // list with n.
            ASSERT_LT(n, listed.size());
            const std::string &line = listed[n++];
            // Comparing the name together with two spaces keeps a longer name from passing for a
            // shorter one: a line starting with "aac_x" does not match "aac  ". A line shorter
            // than that is no danger, as compare cuts the length to what is there.
            ASSERT_EQ(line.compare(0, std::strlen(codec->name) + 2, std::string(codec->name) + "  "), 0) << line;
            // Reading words from behind the name skips the padding, so the test does not depend on
            // the width of the name column.
            std::istringstream words(line.substr(std::strlen(codec->name)));
            std::string kind;
            if (c.all) {
                words >> kind;
                EXPECT_EQ(kind, av_get_media_type_string(codec->type)) << line;
            }
            // The long name may be null, and building a string or searching with a null pointer
            // would be undefined.
            if (codec->long_name && *codec->long_name) {
                EXPECT_NE(line.find(codec->long_name), std::string::npos) << line;
            }
            // A codec counts as needing a device if its flags say so or if it has at least one
            // hardware configuration. Index 0 is enough, since avcodec_get_hw_config returns null
            // there when the list is empty.
            const bool device = (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) ||
                                avcodec_get_hw_config(codec, 0);
            const std::string mark = " [hardware]";
            // The comparison works both ways: a device encoder without the mark fails, and so does
            // a software one with it. The size test comes first because the sizes are unsigned,
            // and subtracting 11 from a shorter line would wrap to a huge position and make
            // compare throw.
            EXPECT_EQ(device, line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
                << line;
        }
        EXPECT_EQ(n, listed.size()) << "a line for each encoder and nothing else";
    }
    const RunResult video = Run({"encoders"});
    // Without an aac encoder in this libavcodec its absence from the list would prove nothing, so
    // the check is left out.
    if (avcodec_find_encoder_by_name("aac")) {
        // The newline put in front lets the first line match like the others. Searching for "\naac
        // " finds the name only at the start of a line, not at the end of another name such as
        // "x_aac ".
        EXPECT_EQ(std::string::npos, ("\n" + video.out).find("\naac ")) << "no audio encoder without --all";
    }
}

// -r and --framerate are --fps by other names, in every form an option takes.
TEST_F(CliTest, FramerateAndRAreTheRate) {
    Image("a.png", 64, 48, Red);
    const std::vector<std::string> forms[] = {{"--fps", "10"}, {"-r", "10"}, {"-r10"}, {"--framerate", "10"},
                                              {"--framerate=10"}};
    for (const char *command : {"encode", "demo"}) {
        for (const auto &form : forms) {
            SCOPED_TRACE(std::string(command) + " " + form[0]);
            std::vector<std::string> args = command == std::string("encode")
                                                 ? std::vector<std::string>{"encode", "--raw", "-o", "r.avi", "a.png"}
                                                 : std::vector<std::string>{"demo", "r.avi", "--raw", "--seconds",
                                                                            "0.5", "--size", "64x48"};
            // The rate comes after the input or output name, so this also shows that options are
            // accepted behind the operands.
            args.insert(args.end(), form.begin(), form.end());
            const RunResult r = Run(args);
            ASSERT_EQ(0, r.status) << r.err;
            const VideoInfo v = ReadVideo(At("r.avi"), false);
            EXPECT_EQ(0, av_cmp_q(v.frame_rate, AVRational{10, 1}));
            // One image gives one picture at any rate, so for encode only the stored rate shows
            // that the option worked. For demo the count shows it as well: 0.5 s at 10 per second
            // is 5 pictures, while the default 25 would give about 12.
            EXPECT_EQ(command == std::string("encode") ? 1u : 5u, v.pictures.size());
        }
    }
}

// An input with wildcards that names no file is a pattern: its matches in
// natural order, folders listed; a name that exists is taken as it is.
TEST_F(CliTest, AWildcardInputIsExpandedInNaturalOrder) {
    Folder("pics");
    Folder("more");
    Image("pics/img1.png", 64, 48, Red);
    Image("pics/img2.png", 64, 48, Green);
    Image("pics/img10.png", 64, 48, Blue);
    Image("pics/other.jpg", 64, 48, White);
    Image("more/a.png", 64, 48, Yellow);
    Image("[x].png", 64, 48, Magenta);  // a real file whose name is a pattern too
    Image("x.png", 64, 48, Cyan);       // what "[x].png" would match as a pattern
    // The colours show which files matched and in what order. "img?" takes one character, so img10
    // is left out and the white JPEG of the second pattern follows. "[x].png" must give magenta:
    // cyan would mean that it was expanded to x.png although a file has that very name.
    const struct {
        std::vector<std::string> inputs;
        std::vector<Rgb> colours;  // of the pictures, in order; empty: refused
        std::string error;
    } cases[] = {
        {{"pics/*.png"}, {Red, Green, Blue}, ""},
        {{"pics/img?.png", "pics/*.jpg"}, {Red, Green, White}, ""},
        {{"pics/img[12]*.png"}, {Red, Green, Blue}, ""},  // img1, img10, img2 sorted: 1 < 2 < 10 by value
        {{"[x].png"}, {Magenta}, ""},
        {{"mo*"}, {Yellow}, ""},  // a folder matched: its images
        {{"pics/*.gif"}, {}, "error: 'pics/*.gif' names no file, and as a pattern it matches none"},
        {{"nowhere/*.png"}, {}, "error: 'nowhere/*.png' names no file, and as a pattern it matches none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.inputs[0]);
        std::vector<std::string> args = {"encode", "--raw", "-o", "g.avi"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        // The cases share one output name. Without the removal, a file from an earlier case would
        // make the check that a refused pattern writes nothing fail. In the first round there is
        // nothing to remove, and the result is ignored.
        std::remove(At("g.avi").c_str());
        const RunResult r = Run(args);
        if (c.colours.empty()) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(1, LinesWith(r.err, c.error)) << r.err;
            EXPECT_FALSE(FileExists(At("g.avi")));
            continue;
        }
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video("g.avi", c.colours.size(), 64, 48);
        // Both bounds are needed: a wrong number of pictures must not lead to reading past the end
        // of either list.
        for (size_t i = 0; i < v.pictures.size() && i < c.colours.size(); ++i)
            EXPECT_TRUE(Near(PixelAt(v, i, 32, 24), c.colours[i])) << "picture " << i;
    }
}

// The bar counts the pictures in the file: its first drawing, after the
// first picture, shows none yet for an encoder that holds pictures back,
// one for one that holds none; it is full once the file is finished.
TEST_F(CliTest, TheProgressBarCountsPicturesWritten) {
    const struct {
        std::vector<std::string> settings;
        std::string first;
    } cases[] = {{{"-O", "encoders=1"}, "] 0/10 pictures, "}, {{"--raw"}, "] 1/10 pictures, "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings[0]);
        std::vector<std::string> args = {"demo", "p.mp4", "--seconds", "1", "--fps", "10", "--size", "64x48"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        // The second argument makes the command run as on a terminal, without which no bar is
        // drawn.
        const RunResult r = Run(args, true);
        ASSERT_EQ(0, r.status) << r.err;
        // The first "] " closes the bar of the first drawing. The expected text must be found at
        // this same position: "] 1/10" turns up later in other runs too, so finding it just
        // anywhere would not show what was drawn first.
        const size_t first = r.err.find("] ");
        ASSERT_NE(std::string::npos, first) << r.err;
        EXPECT_EQ(first, r.err.find(c.first)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("] 10/10 pictures, ")) << r.err;
    }
}

// The length is seconds times rate: 0.5 x 30 = 15, and with --seconds left out 5 x 4 = 20. The
// second case leaves out size and rate and so pins the defaults, 640x480 and 25 per second.
TEST_F(CliTest, DemoGivesSecondsTimesRatePictures) {
    const struct {
        std::vector<std::string> args;
        std::string output, codec;
        size_t pictures;
        int width, height;
    } cases[] = {
        {{"--seconds", "2", "--fps", "10", "--size", "160x120"}, "d.mp4", "h264", 20, 160, 120},
        {{"--seconds", "1", "--raw"}, "d.avi", "rawvideo", 25, 640, 480},  // default size and rate
        {{"--seconds", "0.5", "--fps", "30", "--size", "96x64"}, "d.mkv", "h264", 15, 96, 64},
        {{"--fps", "4", "--size", "64x48"}, "five.mp4", "h264", 20, 64, 48},  // default length: 5 s
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"demo", c.output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(0, r.status) << r.err;
        const VideoInfo v = Video(c.output, c.pictures, c.width, c.height);
        EXPECT_EQ(c.codec, v.codec);
        // With one picture the first and the last are the same, and with none front() and back()
        // are undefined, so the comparison needs at least two.
        if (v.pictures.size() < 2) continue;
        // The pattern moves: the first and the last picture differ clearly.
        EXPECT_LT(tormel_test::Psnr(v.pictures.front().bgr, v.pictures.back().bgr), 30.0);
    }
}

TEST_F(CliTest, HelpForEachCommandAndVersion) {
    char libavcodec[64];
    // The version is asked of the library that is loaded, not taken from the header the test was
    // compiled with. The macros unpack the single number into its three parts, which the command
    // must print in the same form.
    const unsigned av = avcodec_version();
    std::snprintf(libavcodec, sizeof libavcodec, "libavcodec %u.%u.%u", AV_VERSION_MAJOR(av), AV_VERSION_MINOR(av),
                  AV_VERSION_MICRO(av));
    // The leading spaces in "  --fps RATE" and "  --seconds N" pick the line that describes the
    // option. Help that was asked for goes to standard output with status 0, unlike the usage
    // after a wrong command line, which goes to standard error with status 2.
    const struct {
        std::vector<std::string> args;
        std::string shows;
    } cases[] = {
        {{"--help"}, "usage: tormel encode -o OUT"},
        {{"-h"}, "usage: tormel encode -o OUT"},
        {{"encode", "--help"}, "  --fps RATE"},
        {{"demo", "-h"}, "  --seconds N"},
        {{"encoders", "--help"}, "usage: tormel encoders"},
        {{"--version"}, "library interface 700"},
        {{"--version"}, libavcodec},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.shows);
        const RunResult r = Run(c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(1, LinesWith(r.out, c.shows)) << r.out;
    }
}

TEST_F(CliTest, ProgressOnlyOnATerminalAndQuietSilencesItAndTheSummary) {
    // All four combinations are listed because the two settings act differently: the summary
    // depends on --quiet alone, while the bar needs a terminal and no --quiet.
    const struct {
        bool terminal, quiet;
        int summaries;
        bool progress;
    } cases[] = {{false, false, 1, false}, {true, false, 1, true}, {false, true, 0, false}, {true, true, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "terminal " << c.terminal << ", quiet " << c.quiet);
        std::vector<std::string> args = {"demo", "p.mp4", "--seconds", "1", "--fps", "10", "--size", "64x48"};
        if (c.quiet) args.push_back("--quiet");
        const RunResult r = Run(args, c.terminal);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.summaries, LinesWith(r.out, "p.mp4: 10 pictures, 1.00 s, mp4/h264, ")) << r.out;
        EXPECT_EQ(c.summaries, LinesWith(r.out, "pictures/s)")) << r.out;
        EXPECT_EQ(c.progress, r.err.find("] 10/10 pictures, ") != std::string::npos) << r.err;
        // Without a bar, standard error must be quite empty, which also catches a partly drawn bar
        // or stray control characters that the search for the full bar would miss.
        if (!c.progress) {
            EXPECT_EQ("", r.err);
        }
        // The file must be complete in every combination: --quiet changes what is printed, not
        // what is written.
        EXPECT_EQ(10u, ReadVideo(At("p.mp4"), false).pictures.size());
    }
}

}  // namespace
