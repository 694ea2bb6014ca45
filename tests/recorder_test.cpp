// The recorder interface: options, pictures from memory in every layout and
// stride, the reason for each refusal, and many recordings at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tormel.h"
#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "faulty_picture.h"
#include "video_reader.h"
#include "file_contents.h"
#include "recorder_ptr.h"
#include "simulated_host.h"
#include "utf16.h"
#include "temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace tormel_test;

namespace {

// Returns -1 when the path cannot be read, so a missing file never looks like an empty one.
// WriteFailuresNameTheCause turns this size into a file size limit and needs the byte count that
// has reached the disk so far.
long FileSize(const std::string &Path) {
    struct stat st;
    return stat(Path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A picture with a different colour in each corner region and fine detail,
// in BGR24, packed: the reference every layout is made from.
std::vector<uint8_t> Reference(int W, int H, int N) {
    // The cast comes first so that the product is computed in size_t instead of int.
    std::vector<uint8_t> bgr(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t *p = &bgr[(static_cast<size_t>(y) * W + x) * 3];
            // N, the picture's number, shifts the left half's blue and the lower half's green by
            // one level per picture, so a picture read back in the wrong place differs from the
            // one expected there.
            p[0] = static_cast<uint8_t>(x < W / 2 ? 40 + N : 200);  // blue
            p[1] = static_cast<uint8_t>(y < H / 2 ? 60 : 180 - N);  // green
            // Red rises by 2 per column and so gives away shifted or mirrored rows. At the widest
            // picture used here, 96, it ends at 30 + 2 * 95 = 220; from column 113 on it would
            // wrap past 255.
            p[2] = static_cast<uint8_t>(30 + 2 * x);                   // red
        }
    return bgr;
}

// One way of laying the same picture out in memory. Padding and row order are separate from the
// format, so a case can combine an odd stride with rows stored upside down.
struct LayoutCase {
    const char *name;
    tormel_pixel_format format;
    int bytes;        // per pixel
    int padding;      // bytes after each row
    bool bottom_up;   // rows stored last row first, negative stride
};

// GoogleTest finds this by its name and argument types and prints the case's name in failures;
// without it the parameter would appear as a dump of the struct's bytes.
void PrintTo(const LayoutCase &C, std::ostream *Os) { *Os << C.name; }

// The reference in Case's layout: Top and Stride for tormel_write.
struct Laid {
    // Owns the bytes that top points into. Returning a Laid from Lay keeps top valid, since a
    // moved vector keeps its buffer; a copy's top would still point into the original's memory.
    std::vector<uint8_t> memory;
    const uint8_t *top = nullptr;
    // Bytes from one picture row to the next one down, negative when the rows are stored last
    // first.
    ptrdiff_t stride = 0;
};

// Copies the BGR reference pixel by pixel into the case's byte order and row order. The result
// describes the same picture whatever the layout, so one expected picture serves all the colour
// cases.
Laid Lay(const std::vector<uint8_t> &Bgr, int W, int H, const LayoutCase &C) {
    Laid out;
    // Bytes from one stored row to the next: for Rgb24PaddedBottomUp at width 96 that is 96 * 3 +
    // 13 = 301, an odd number, so its rows do not all start on aligned addresses.
    const ptrdiff_t row = static_cast<ptrdiff_t>(W) * C.bytes + C.padding;
    // The loops below overwrite only pixels, so the padding keeps 0xEE. A reader that took the
    // stride for the packed row width would pull these bytes into the picture and miss the
    // expected values.
    out.memory.assign(static_cast<size_t>(row) * H, 0xEE);
    for (int y = 0; y < H; ++y) {
        // Picture row y goes to stored row H - 1 - y when the case is bottom-up: with H = 64, row
        // 0 lands in stored row 63 and row 63 at the start of the memory.
        uint8_t *dst = &out.memory[static_cast<size_t>((C.bottom_up ? H - 1 - y : y) * row)];
        for (int x = 0; x < W; ++x) {
            const uint8_t *s = &Bgr[(static_cast<size_t>(y) * W + x) * 3];
            uint8_t *d = dst + x * C.bytes;
            switch (C.format) {
                case TORMEL_BGR24: d[0] = s[0], d[1] = s[1], d[2] = s[2]; break;
                case TORMEL_RGB24: d[0] = s[2], d[1] = s[1], d[2] = s[0]; break;
                // The fourth byte is 7, far from opaque. The expected picture knows nothing of it,
                // so a library that blended by alpha would darken the result and fail the
                // comparison.
                case TORMEL_BGRA: d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 7; break;
                case TORMEL_RGBA: d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 7; break;
                // Grey takes the green byte alone, with no weighting of the three colours. AsGrey
                // makes the same choice, and the two must change together.
                case TORMEL_GRAY8: d[0] = s[1]; break;
                default: break;
            }
        }
    }
    // The address is that of the picture's top row, not of the lowest byte. Bottom-up with 301
    // bytes per row and 64 rows, top is at offset 63 * 301 = 18963, and 63 steps of -301 lead back
    // to offset 0.
    out.top = C.bottom_up ? &out.memory[static_cast<size_t>((H - 1) * row)] : out.memory.data();
    out.stride = C.bottom_up ? -row : row;
    return out;
}

// What a grey picture looks like in BGR.
std::vector<uint8_t> AsGrey(const std::vector<uint8_t> &Bgr) {
    // Builds the picture expected from a GRAY8 recording: the green byte, which is what Lay
    // stores, repeated in all three channels. Steps of 3 stay in range because a BGR24 buffer's
    // size is a multiple of 3.
    std::vector<uint8_t> g(Bgr.size());
    for (size_t i = 0; i < Bgr.size(); i += 3) g[i] = g[i + 1] = g[i + 2] = Bgr[i + 1];
    return g;
}

// GoogleTest builds a new fixture object for each test, so files of one test are not shared with
// another through this member.
class RecorderTest : public ::testing::Test {
protected:
    // As a member it outlives the recorders and readers that are local to a test's body.
    TempDir dir;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring a
// second ::testing::Test base.
class RecorderLayouts : public RecorderTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every layout and stride reads back as the reference: exactly through raw
// BGR24 pictures, closely through H.264.
TEST_P(RecorderLayouts, ReadBackAsTheReference) {
    const LayoutCase &c = GetParam();
    const int W = 96, H = 64;
    struct Target {
        const char *file, *options;
        // The 100 dB limit of the raw target stands for an exact match. With a peak of 255, a
        // single byte off by one among the 96 * 64 * 3 = 18432 gives only about 90.8 dB. The 34 dB
        // of the second target leaves room for H.264's losses and for its coarser chroma.
        double min_psnr;
    } targets[] = {{"exact.avi", "format=avi:codec=rawvideo:pix_fmt=bgr24", 100.0}, {"h264.mp4", "", 34.0}};
    for (const Target &t : targets) {
        SCOPED_TRACE(t.file);
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), dir.file(t.file).c_str(), W, H, 25, 1, t.options), TORMEL_OK)
            << tormel_last_error();
        for (int n = 0; n < 5; ++n) {
            // The picture is laid out afresh for each write and freed at the end of the pass, so
            // the recorder must be done with the caller's memory by the time tormel_write returns.
            const Laid laid = Lay(Reference(W, H, n), W, H, c);
            ASSERT_EQ(tormel_write(r.get(), laid.top, laid.stride, c.format, W, H, TORMEL_NEXT_FRAME), TORMEL_OK)
                << tormel_last_error();
        }
        EXPECT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
        // The recorder is released before the file is read, so nothing still holds it open for
        // writing.
        r.reset();
        VideoInfo v = ReadVideo(dir.file(t.file));
        // An ASSERT and not an EXPECT: the loop below indexes pictures 0 to 4 and would read past
        // the vector if fewer came back.
        ASSERT_EQ(v.pictures.size(), 5u);
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            // Compares distances between times instead of the times themselves, since containers
            // differ in time unit and starting point. Picture 4 must lie four times as far from
            // picture 0 as picture 1 does.
            EXPECT_EQ(v.pictures[n].pts - v.pictures[0].pts, n * (v.pictures[1].pts - v.pictures[0].pts));
            std::vector<uint8_t> want = Reference(W, H, n);
            // A GRAY8 picture carries no colour to read back, so the expectation loses its colour
            // too.
            if (c.format == TORMEL_GRAY8) want = AsGrey(want);
            EXPECT_GE(Psnr(v.pictures[n].bgr, want), t.min_psnr);
        }
    }
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new case needs a distinct name of that form.
INSTANTIATE_TEST_SUITE_P(Formats, RecorderLayouts,
                         ::testing::Values(LayoutCase{"Bgr24Packed", TORMEL_BGR24, 3, 0, false},
                                           LayoutCase{"Rgb24Packed", TORMEL_RGB24, 3, 0, false},
                                           LayoutCase{"BgraPacked", TORMEL_BGRA, 4, 0, false},
                                           LayoutCase{"RgbaPadded", TORMEL_RGBA, 4, 40, false},
                                           LayoutCase{"Gray8Packed", TORMEL_GRAY8, 1, 0, false},
                                           LayoutCase{"Gray8PaddedBottomUp", TORMEL_GRAY8, 1, 3, true},
                                           LayoutCase{"Bgr24BottomUp", TORMEL_BGR24, 3, 0, true},
                                           LayoutCase{"Rgb24PaddedBottomUp", TORMEL_RGB24, 3, 13, true},
                                           LayoutCase{"BgraBottomUp", TORMEL_BGRA, 4, 0, true}),
                         [](const ::testing::TestParamInfo<LayoutCase> &I) { return std::string(I.param.name); });

// One row of options with the outcome expected of it. Both TEST_P bodies of RecorderOptionsTest
// run each row: one opens a recording with it, the other only checks the text.
struct OptionCase {
    const char *name;
    // The extension matters as much as the options: unless format= is given, it decides the
    // container and through it the default encoder.
    const char *file;
    const char *options;
    int code;              // of tormel_open
    const char *message;   // part of tormel_last_error(), or of the chosen encoder/container/pixel format
};

void PrintTo(const OptionCase &C, std::ostream *Os) { *Os << C.name; }

class RecorderOptionsTest : public RecorderTest, public ::testing::WithParamInterface<OptionCase> {};

// Each option is taken by the library, the encoder or the muxer, or the
// open fails with the option's name.
TEST_P(RecorderOptionsTest, AcceptedOrRefusedByName) {
    const OptionCase &c = GetParam();
    // Starts as a value that is neither null nor a real recorder, so the check below can tell that
    // a failed open stored NULL and did not simply leave the variable alone.
    tormel_recorder *placed = reinterpret_cast<tormel_recorder *>(1);
    const std::string path = dir.file(c.file);
    const int code = tormel_open(&placed, path.c_str(), 64, 48, 25, 1, c.options);
    // Takes ownership only after success. Otherwise the made-up starting value could reach
    // tormel_free if a failed open had not overwritten it.
    RecorderPtr r(code == TORMEL_OK ? placed : nullptr);
    ASSERT_EQ(code, c.code) << tormel_last_error();
    // The code kept for the thread must agree with the one returned, on success as well as on
    // failure.
    EXPECT_EQ(tormel_last_error_code(), c.code);
    if (code != TORMEL_OK) {
        EXPECT_EQ(placed, nullptr);
        EXPECT_NE(std::string(tormel_last_error()).find(c.message), std::string::npos) << tormel_last_error();
        EXPECT_FALSE(FileExists(path)) << "a failed open leaves no file";
        return;
    }
    // Success empties the message, so a host that reads it afterwards does not see the text of an
    // earlier failure.
    EXPECT_STREQ(tormel_last_error(), "");
    tormel_info info;
    ASSERT_EQ(tormel_get_info(r.get(), &info), TORMEL_OK);
    // Puts the library's choices in one line, such as "mp4 libx264 yuv420p 64x48", so that a row's
    // message can name any part of it. With size=128 the line ends in 128x96, since 48 * 128 / 64
    // = 96.
    const std::string chosen = std::string(info.container) + " " + info.encoder + " " + info.pixel_format + " " +
                               std::to_string(info.width) + "x" + std::to_string(info.height);
    EXPECT_NE(chosen.find(c.message), std::string::npos) << chosen;
    // The pictures stay at the 64x48 given to tormel_open even where the size option makes the
    // recording larger or smaller; the file's size is then compared with what tormel_get_info
    // reported.
    const std::vector<uint8_t> bgr = Reference(64, 48, 0);
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, n), TORMEL_OK);
    ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
    r.reset();
    VideoInfo v = ReadVideo(path, false);
    EXPECT_EQ(v.pictures.size(), 3u);
    EXPECT_EQ(v.width, info.width);
    EXPECT_EQ(v.height, info.height);
}

// In C++ source "\\:" puts a backslash and a colon into the option text. Thus
// x264-params=bframes=0\:ref=1:g=6 is two options: x264-params with the value bframes=0:ref=1, and
// g with 6. In TagNotUtf8 the offending byte is number 3 because counting starts at 0: c, a and f
// come before it. A row's name becomes the test's name, so it must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, RecorderOptionsTest,
    ::testing::Values(
        OptionCase{"NoneIsTheContainersDefault", "a.mp4", "", TORMEL_OK, "mp4 libx264 yuv420p 64x48"},
        OptionCase{"EncoderOptions", "b.mp4", "crf=30:preset=veryfast:g=25", TORMEL_OK, "libx264"},
        OptionCase{"MuxerOption", "c.mp4", "movflags=+faststart", TORMEL_OK, "mp4"},
        OptionCase{"CodecByName", "d.mkv", "codec=mpeg4:b=2M", TORMEL_OK, "matroska mpeg4"},
        OptionCase{"ContainerByName", "e.bin", "format=matroska", TORMEL_OK, "matroska"},
        OptionCase{"PixelFormat", "f.mp4", "pix_fmt=yuv444p", TORMEL_OK, "yuv444p"},
        OptionCase{"Size", "g.mp4", "size=32x24", TORMEL_OK, "32x24"},
        OptionCase{"WidthKeepsTheAspect", "h.mp4", "size=128", TORMEL_OK, "128x96"},
        OptionCase{"EscapedColon", "i.mp4", "x264-params=bframes=0\\:ref=1:g=6", TORMEL_OK, "libx264"},
        OptionCase{"Misspelt", "j.mp4", "crff=20", TORMEL_E_OPTION, "option 'crff' is not known to libx264"},
        OptionCase{"ValueRefused", "k.mp4", "crf=abc", TORMEL_E_OPTION, "option 'crf' of libx264 refuses"},
        OptionCase{"NoSuchEncoder", "l.mp4", "codec=nope", TORMEL_E_OPTION, "no encoder named 'nope'"},
        OptionCase{"AudioEncoder", "m.mp4", "codec=aac", TORMEL_E_OPTION, "not a video encoder"},
        OptionCase{"ContainerCannotHoldIt", "n.webm", "codec=mpeg4", TORMEL_E_UNSUPPORTED, "cannot hold mpeg4"},
        OptionCase{"NoSuchContainer", "o.mp4", "format=nope", TORMEL_E_OPTION, "no container named 'nope'"},
        OptionCase{"PixelFormatNotListed", "p.avi", "pix_fmt=nv21", TORMEL_E_OPTION, "takes no pixel format 'nv21'"},
        OptionCase{"OddSizeWithoutPadding", "q.mp4", "size=33x24:pad=0", TORMEL_E_OPTION, "even"},
        OptionCase{"OddSizePadded", "q2.mp4", "size=33x24", TORMEL_OK, "mp4 libx264 yuv420p 34x24"},
        OptionCase{"OddSizeAsItIs", "q3.mkv", "size=33x25:codec=ffv1", TORMEL_OK, "33x25"},
        OptionCase{"PadNeitherAutoNorNumber", "q4.mp4", "pad=yes", TORMEL_E_OPTION, "option 'pad' takes auto, 1 or 0"},
        OptionCase{"TimeBase", "q5.mkv", "time_base=1/1000", TORMEL_OK, "matroska"},
        OptionCase{"TimeBaseNotAFraction", "q6.mkv", "time_base=1/0", TORMEL_E_OPTION, "option 'time_base' takes N/D"},
        OptionCase{"TimeBaseOfAFixedRateEncoder", "q7.mpg", "time_base=1/1000", TORMEL_E_UNSUPPORTED,
                   "mpeg1video codes one picture per period of a rate from its list"},
        OptionCase{"NotKeyValue", "r.mp4", "crf", TORMEL_E_OPTION, "key=value"},
        OptionCase{"NoVideoInTheContainer", "s.wav", "", TORMEL_E_UNSUPPORTED, "holds no video"},
        OptionCase{"Tags", "u.mkv", "title=T\\:1:artist=A:comment=C:creation_time=now:tag.album=B", TORMEL_OK,
                   "matroska"},
        OptionCase{"TagNotUtf8", "v.mp4", "title=caf\xe9", TORMEL_E_OPTION, "'title' is not UTF-8 text: byte 3"},
        OptionCase{"TagWithoutName", "w.mp4", "tag.=x", TORMEL_E_OPTION, "a tag's name"},
        OptionCase{"CreationTimeNoTime", "x.mp4", "creation_time=soon", TORMEL_E_OPTION, "'soon'"},
        OptionCase{"MissingFolder", "missing/t.mp4", "", TORMEL_E_IO, "the folder '"},
        // Empty entries are skipped, wherever they are; a quoted or escaped
        // ':' still belongs to its value.
        OptionCase{"EmptyEntriesSkipped", "u.mp4", ":crf=20::g=6: :", TORMEL_OK, "mp4 libx264"},
        OptionCase{"OnlySeparators", "v.mp4", "::", TORMEL_OK, "mp4 libx264"},
        OptionCase{"QuotedColon", "w.mp4", "::x264-params='bframes=0:ref=1'::", TORMEL_OK, "libx264"},
        OptionCase{"EscapedColonAfterEmptyEntry", "x.mp4", ":x264-params=bframes=0\\:ref=1", TORMEL_OK, "libx264"},
        OptionCase{"EmptyEntryThenMisspelt", "y.mp4", "::crff=20", TORMEL_E_OPTION, "option 'crff' is not known"},
        // Threads: at most four per usable core, and 16 on any machine.
        OptionCase{"ThreadsOnAnyMachine", "z.avi", "codec=mpeg4:threads=16", TORMEL_OK, "avi mpeg4"},
        OptionCase{"ThreadsAuto", "z2.avi", "codec=mpeg4:threads=auto", TORMEL_OK, "avi mpeg4"},
        OptionCase{"ThreadsBeyondTheBound", "z3.avi", "codec=mpeg4:threads=100000", TORMEL_E_OPTION,
                   "option 'threads' takes 0 or auto (as many as suit the cores) to "},
        OptionCase{"ThreadsNotANumber", "z4.mp4", "threads=-1", TORMEL_E_OPTION, "option 'threads' takes 0"}),
    [](const ::testing::TestParamInfo<OptionCase> &I) { return std::string(I.param.name); });

// Refusals at open that tell what was wrong in words, not in FFmpeg's.
TEST_F(RecorderTest, OpenRefusalsSayWhatToDo) {
    const struct {
        const char *name;
        const char *file;  // "": the empty name
        double fps;        // > 0: through FFwFileName, at this rate; else tormel_open at 25/1
        int code;
        const char *says;
        const char *never;  // in no part of the message
    } rows[] = {
        {"EmptyName", "", 0, TORMEL_E_ARGUMENT, "the file name is empty", "Is a directory"},
        {"EmptyNameOfAHost", "", 25.0, TORMEL_E_ARGUMENT, "the file name is empty", "Is a directory"},
        {"HugeRateShort", "h.mp4", 1e300, TORMEL_E_UNSUPPORTED, "the rate 1e+300 has no 32-bit fraction", "0000"},
        {"LargestRateShort", "l.mp4", 1.7976931348623157e308, TORMEL_E_UNSUPPORTED,
         "the rate 1.7976931348623157e+308 has", "0000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The empty name is passed on as it is; joined to the folder it would no longer be empty.
        const std::string path = *row.file ? dir.file(row.file) : "";
        if (row.fps > 0) {
            // FFwFileName takes the height before the width, the reverse of tormel_open, so both
            // branches ask for a picture 64 wide and 48 high. It answers only true or false, which
            // is why the code is checked below through tormel_last_error_code.
            EXPECT_FALSE(FFwFileName(U16(path).c_str(), 48, 64, row.fps, true));
        } else {
            tormel_recorder *r = nullptr;
            EXPECT_EQ(tormel_open(&r, path.c_str(), 64, 48, 25, 1, ""), row.code);
            EXPECT_EQ(r, nullptr);
        }
        EXPECT_EQ(tormel_last_error_code(), row.code);
        const std::string message = tormel_last_error();
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
        // Catches the wrong wording even when the right words are also there. A rate written out
        // in fixed notation would contain "0000": 1e300 starts with a run of zeros after the 1,
        // and six decimals of the largest double are all zeros.
        EXPECT_EQ(message.find(row.never), std::string::npos) << message;
        // The same rates written out in full have over 300 digits, so this bound also shows that
        // the short form was used.
        EXPECT_LT(message.size(), 200u) << message;
    }
}


// Checking the options alone says what the open says of them, and creates
// nothing; only what needs the file (its folder) is left to the open.
TEST_P(RecorderOptionsTest, CheckedAloneAsTheOpenJudgesThem) {
    // Runs over the same table although it stands below the instantiation: GoogleTest joins the
    // suite's tests and its parameters when the program starts.
    const OptionCase &c = GetParam();
    const std::string path = dir.file(c.file);
    // The MissingFolder row fails at the open with TORMEL_E_IO, but its options are in order, so
    // the check alone must accept it. The other codes are expected unchanged.
    const int expected = c.code == TORMEL_E_IO ? TORMEL_OK : c.code;
    ASSERT_EQ(tormel_check_options(path.c_str(), c.options), expected) << tormel_last_error();
    EXPECT_EQ(tormel_last_error_code(), expected);
    if (expected != TORMEL_OK) {
        EXPECT_NE(std::string(tormel_last_error()).find(c.message), std::string::npos) << tormel_last_error();
    } else {
        EXPECT_STREQ(tormel_last_error(), "");
    }
    EXPECT_FALSE(FileExists(path)) << "checking creates no file";
}

// Pictures written count what reached the file: behind the pictures
// handed over while the encoder's look-ahead holds some, all of them once
// finished; in step for an encoder that holds none back.
TEST_F(RecorderTest, PicturesWrittenCountWhatReachedTheFile) {
    const struct {
        const char *file, *options;
        // Chooses between the two expectations: some pictures still inside the encoder after the
        // loop, or the two counts equal after each write.
        bool holds_back;
    } cases[] = {{"lag.mp4", "codec=libx264:encoders=1", true}, {"raw.avi", "codec=rawvideo", false}};
    const std::vector<uint8_t> bgr = Reference(64, 48, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        tormel_recorder *r = nullptr;
        ASSERT_EQ(tormel_open(&r, dir.file(c.file).c_str(), 64, 48, 25, 1, c.options), TORMEL_OK)
            << tormel_last_error();
        tormel_info info;
        for (int n = 0; n < 20; ++n) {
            ASSERT_EQ(tormel_write(r, bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, n), TORMEL_OK);
            ASSERT_EQ(tormel_get_info(r, &info), TORMEL_OK);
            // Holds for both encoders at each step: a picture cannot reach the file before it was
            // handed over.
            EXPECT_LE(info.written, info.pictures);
            if (!c.holds_back) {
                EXPECT_EQ(info.written, info.pictures);
            }
        }
        if (c.holds_back) {
            // Looks at info as the last pass left it, with 20 pictures handed over. It must come
            // before tormel_finish, which drains the encoder and makes the counts equal.
            EXPECT_LT(info.written, info.pictures) << "libx264's look-ahead holds pictures";
        }
        ASSERT_EQ(tormel_finish(r), TORMEL_OK) << tormel_last_error();
        // The recorder still answers after tormel_finish; only tormel_free ends its life, so the
        // final counts are read between the two.
        ASSERT_EQ(tormel_get_info(r, &info), TORMEL_OK);
        EXPECT_EQ(info.written, 20);
        EXPECT_EQ(info.pictures, 20);
        tormel_free(r);
        EXPECT_EQ(ReadVideo(dir.file(c.file), false).pictures.size(), 20u);
    }
}

// The Writer's option text brings every value through FFmpeg's tokeniser
// as given: read back as the file's title.
TEST_F(RecorderTest, OptionTextKeepsEveryValueAsGiven) {
    // Each value holds something the option syntax could swallow: the separator, the escape
    // character, a quote, blanks at the ends, nothing but a tab, an escaped separator as literal
    // text, characters of several bytes, and the sign between key and value.
    const char *values[] = {"a:b", "back\\slash", "it's", " spaced ", "\t", ":\\:", "Üñí €", "x=y"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        const std::string path = dir.file("title.mkv");
        {
            // The inner block destroys the Writer before the file is opened again below.
            tormel::OptionText options;
            options.set("title", value).set("g", "5");
            tormel::Writer w(path, 64, 48, tormel::Rate{25, 1}, options.text());
            const std::vector<uint8_t> bgr = Reference(64, 48, 0);
            w.write(bgr.data(), 64 * 3, TORMEL_BGR24);
            w.finish();
        }
        // Read through libavformat directly, because the title is a tag of the container and no
        // picture has to be decoded. A null pointer here makes avformat_open_input allocate the
        // context.
        AVFormatContext *raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        const AVDictionaryEntry *title = av_dict_get(raw->metadata, "title", nullptr, 0);
        // A missing tag gives a null entry, which becomes "(none)" so that the failure is
        // readable. The entry belongs to the context, so the comparison comes before the close.
        EXPECT_STREQ(title ? title->value : "(none)", value);
        avformat_close_input(&raw);
    }
    // A name that is empty or contains the separator is refused as soon as it is set, before there
    // is a file to open.
    EXPECT_THROW(tormel::OptionText().set("a:b", "1"), tormel::Error);
    EXPECT_THROW(tormel::OptionText().set("", "1"), tormel::Error);
    // The length 3 is needed to get the zero byte into the string; built from the literal alone it
    // would stop at "a". Such a value could not pass whole through an interface that takes C
    // strings.
    EXPECT_THROW(tormel::OptionText().set("title", std::string("a\0b", 3)), tormel::Error);
}

// A rate the encoder cannot take exactly: fitted by default, refused with
// fit_rate=0.
TEST_F(RecorderTest, RateFittedUnlessTold) {
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), dir.file("fit.mpg").c_str(), 64, 48, 2997, 100, ""), TORMEL_OK)
        << tormel_last_error();
    tormel_info info;
    ASSERT_EQ(tormel_get_info(r.get(), &info), TORMEL_OK);
    // 2997/100 and 30000/1001 are close but not equal: 2997 * 1001 = 2999997 against 30000 * 100 =
    // 3000000. The recording therefore reports the fitted rate and not the one asked for.
    EXPECT_EQ(info.rate_num, 30000);
    EXPECT_EQ(info.rate_den, 1001);
    r.reset();
    EXPECT_EQ(tormel_open(Into(r), dir.file("exact.mpg").c_str(), 64, 48, 2997, 100, "fit_rate=0"),
              TORMEL_E_UNSUPPORTED);
    // The message names the rate as the caller gave it, not the nearest one the encoder would have
    // taken.
    EXPECT_NE(std::string(tormel_last_error()).find("accepts no rate 2997/100"), std::string::npos)
        << tormel_last_error();
    // An exact rate that needs no fitting.
    ASSERT_EQ(tormel_open(Into(r), dir.file("exact.mp4").c_str(), 64, 48, 30000, 1001, "fit_rate=0"), TORMEL_OK);
    ASSERT_EQ(tormel_get_info(r.get(), &info), TORMEL_OK);
    EXPECT_EQ(info.rate_num, 30000);
    EXPECT_EQ(info.rate_den, 1001);
    r.reset();
}

// Each refused picture says why and leaves the recording going; the
// pictures around it are in the file.
TEST_F(RecorderTest, RefusedPicturesSayWhyAndTheRecordingGoesOn) {
    RecorderPtr r;
    ASSERT_EQ(tormel_open(Into(r), dir.file("r.avi").c_str(), 64, 48, 25, 1, "format=avi:codec=rawvideo"), TORMEL_OK);
    const std::vector<uint8_t> bgr = Reference(64, 48, 0);
    // The recording starts at number 5, so the rows below can use 6 as a number that is in order
    // and be refused only for the reason each one names.
    ASSERT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, 5), TORMEL_OK);
    struct Row {
        const char *name;
        const void *pixels;
        ptrdiff_t stride;
        // A plain int, so that a row can hold a number that is no named format; it is converted
        // only at the call.
        int format;
        int32_t width, height;
        // Number 6 is used again and again: a refused picture must not use up its number, or the
        // later rows would fail for their number instead of their own fault.
        int64_t frame;
        int code;
        const char *message;
    } rows[] = {
        {"Swapped", bgr.data(), 48 * 3, TORMEL_BGR24, 48, 64, 6, TORMEL_E_PICTURE,
         "height and width swapped? the picture is 48x64, the recording 64x48"},
        {"OtherSize", bgr.data(), 64 * 3, TORMEL_BGR24, 64, 46, 6, TORMEL_E_PICTURE, "the picture is 64x46"},
        {"SameNumber", bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, 5, TORMEL_E_PICTURE,
         "frame number 5 is not greater than the last one, 5"},
        {"Beyond32Bits", bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, INT64_C(1) << 40, TORMEL_E_PICTURE, "32-bit"},
        {"NullPixels", nullptr, 64 * 3, TORMEL_BGR24, 64, 48, 6, TORMEL_E_ARGUMENT, "NULL"},
        {"StrideShort", bgr.data(), 64 * 3 - 1, TORMEL_BGR24, 64, 48, 6, TORMEL_E_ARGUMENT,
         "shorter than a row of 192 bytes"},
        {"UnknownFormat", bgr.data(), 64 * 3, 99, 64, 48, 6, TORMEL_E_ARGUMENT, "unknown pixel format"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tormel_write(r.get(), row.pixels, row.stride, static_cast<tormel_pixel_format>(row.format), row.width,
                               row.height, row.frame),
                  row.code);
        EXPECT_NE(std::string(tormel_last_error()).find(row.message), std::string::npos) << tormel_last_error();
    }
    // The next number after 5 is 6, whatever was refused in between.
    ASSERT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, TORMEL_NEXT_FRAME), TORMEL_OK);
    ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK);
    // This picture is in order by size, layout and number, so only the finished state can be the
    // reason for refusing it.
    EXPECT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, 9), TORMEL_E_CLOSED);
    EXPECT_NE(std::string(tormel_last_error()).find("closed"), std::string::npos);
    tormel_info info;
    ASSERT_EQ(tormel_get_info(r.get(), &info), TORMEL_OK);
    // Two pictures count, numbers 5 and 6. Neither the refused rows nor the write after
    // tormel_finish may add to it.
    EXPECT_EQ(info.pictures, 2);
    r.reset();
    VideoInfo v = ReadVideo(dir.file("r.avi"), false);
    EXPECT_EQ(v.pictures.size(), 2u);  // numbers 5 and 6: AVI starts at the first
}

// A write that fails closes the recording with the cause named; a trailer
// that cannot be written is reported by tormel_finish.
TEST_F(RecorderTest, WriteFailuresNameTheCause) {
    const std::vector<uint8_t> bgr = Reference(64, 48, 0);
    // A file size limit above a few pictures.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write fails with EFBIG instead, and the library can report it.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again, and the test needs the old limit back.
    struct rlimit small = {64 * 1024, old.rlim_max};
    RecorderPtr r;
    const std::string path = dir.file("limit.avi");
    // The limit covers the whole process and not just this recording, so it has to be put back
    // before the test ends.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(tormel_open(Into(r), path.c_str(), 64, 48, 25, 1, "format=avi:codec=rawvideo"), TORMEL_OK);
    int accepted = 0, last = TORMEL_OK;
    // The limit ends this loop long before 100 pictures; the bound only keeps it finite if no
    // write ever fails.
    for (int n = 0; n < 100 && last == TORMEL_OK; ++n) {
        last = tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, n);
        if (last == TORMEL_OK) ++accepted;
    }
    EXPECT_EQ(last, TORMEL_E_IO);
    // Copied into a string because the next call replaces the library's message, and that later
    // message is compared with this one.
    const std::string why = tormel_last_error();
    EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    // Number 1000 is higher than any used before, so the refusal cannot be about the order of
    // numbers. The closed recording has to repeat the first cause, so a host that missed it can
    // still learn it.
    EXPECT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, 1000), TORMEL_E_CLOSED);
    EXPECT_NE(std::string(tormel_last_error()).find(why), std::string::npos) << tormel_last_error();
    r.reset();

    // Pictures that fit, an index that does not: tormel_finish says so.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_EQ(tormel_open(Into(r), path.c_str(), 64, 48, 25, 1, "format=avi:codec=rawvideo"), TORMEL_OK);
    for (int n = 0; n < 5; ++n)
        ASSERT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, n), TORMEL_OK);
    // The limit is set to exactly the bytes already in the file. The pictures written so far stay,
    // but whatever tormel_finish has to add at the end, such as AVI's index, no longer fits.
    struct rlimit now = {static_cast<rlim_t>(FileSize(path)), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &now), 0);
    EXPECT_EQ(tormel_finish(r.get()), TORMEL_E_IO);
    EXPECT_NE(std::string(tormel_last_error()).find("File too large"), std::string::npos) << tormel_last_error();
    // Limit and signal handler go back as soon as the failure has been seen, before the recorder
    // is freed and before later tests write files.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    r.reset();
    // At least one picture got in under the first limit, so the failure came from running out of
    // room and not from a recording that never worked.
    EXPECT_GT(accepted, 0);
}

// VC2 codes each picture in the bits the bit rate leaves it: a rate that
// leaves too few is refused at open, with what to change, instead of every
// picture being refused after it.
TEST_F(RecorderTest, Vc2PictureBudgetIsCheckedAtOpen) {
    // VC2 is an optional part of an FFmpeg build, so its absence skips the test instead of failing
    // it.
    if (!avcodec_find_encoder_by_name("vc2")) GTEST_SKIP() << "no vc2 in this FFmpeg";
    struct Row {
        // The bits for one picture are the bit rate divided by this rate: b=100M at 2000 pictures
        // a second leaves 100000000 / 2000 = 50000 bits each, which is enough for 64x48.
        int32_t rate;
        const char *options;
        int code;
    } rows[] = {{25, "", TORMEL_OK}, {2000, "", TORMEL_E_UNSUPPORTED}, {2000, "b=100M", TORMEL_OK}};
    const std::vector<uint8_t> bgr = Reference(64, 48, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + " " + row.options);
        // Rate and options are part of the name, so the three rows write three different files.
        const std::string path = dir.file("v" + std::to_string(row.rate) + row.options + ".drc");
        RecorderPtr r;
        ASSERT_EQ(tormel_open(Into(r), path.c_str(), 64, 48, row.rate, 1, row.options), row.code)
            << tormel_last_error();
        if (row.code != TORMEL_OK) {
            EXPECT_NE(std::string(tormel_last_error()).find("raise the bit rate (option b)"), std::string::npos)
                << tormel_last_error();
            continue;
        }
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(tormel_write(r.get(), bgr.data(), 64 * 3, TORMEL_BGR24, 64, 48, n), TORMEL_OK);
        ASSERT_EQ(tormel_finish(r.get()), TORMEL_OK);
        r.reset();
        EXPECT_EQ(ReadVideo(path, false).pictures.size(), 3u);
    }
}

// A failed open removes the regular file it wrote, and never a device or a
// pipe at the path.
TEST_F(RecorderTest, AFailedOpenRemovesOnlyARegularFile) {
    // GIF cannot time 120 pictures a second: refused once the header is written.
    const char *refused = "format=gif";
    RecorderPtr r;
    const std::string file = dir.file("fast.gif");
    // GIF counts delays in hundredths of a second, and a picture at 120 per second lasts only 0.83
    // of one.
    EXPECT_EQ(tormel_open(Into(r), file.c_str(), 64, 48, 120, 1, refused), TORMEL_E_UNSUPPORTED) << tormel_last_error();
    EXPECT_FALSE(FileExists(file));
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until someone opens it for reading, so a second thread
    // reads it while tormel_open runs in this one.
    std::thread reader([&] { ReadWholeFile(fifo); });
    EXPECT_EQ(tormel_open(Into(r), fifo.c_str(), 64, 48, 120, 1, refused), TORMEL_E_UNSUPPORTED);
    // The reader returns at the end of the data, which comes only once the writing side is closed.
    // The join therefore also shows that the failed open let go of the pipe.
    reader.join();
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const std::string device = dir.file("null");
    // Making a device node needs privileges. An ordinary user skips only this last part; the
    // checks on the regular file and the pipe have already run.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device made (not root)";
    EXPECT_EQ(tormel_open(Into(r), device.c_str(), 64, 48, 120, 1, refused), TORMEL_E_UNSUPPORTED);
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Every file the muxer opens is a file: the tee muxer opens its outputs by
// the names in the path, past the library's own opening of the path, and
// each must still go through the file protocol. A pipe named there gets
// nothing; a second file named there is written.
TEST_F(RecorderTest, EveryOutputTheMuxerOpensIsALocalFile) {
    // Non-blocking, because the test holds the writing end open itself: a blocking read of the
    // empty pipe further down would wait for ever.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    // The prefix [f=mpegts] tells the tee muxer the format of that output. The first case then
    // names the pipe by its descriptor; the second reaches an ordinary file through the file:
    // prefix and has to keep working.
    const struct {
        std::string second;  // the tee muxer's second output
        bool written;        // a file of that name holds the pictures; else the open is refused
    } cases[] = {
        {"[f=mpegts]pipe:" + std::to_string(fds[1]), false},
        {"[f=mpegts]file:" + dir.file("second.ts"), true},
    };
    std::vector<uint8_t> picture(64 * 48 * 3);
    // The 192 is the length of a row, 64 * 3 bytes, so the pattern shifts by a further 3 from row
    // to row and the picture is not flat.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 192 * 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        const std::string first = dir.file("first.mkv");
        RecorderPtr r;
        // With format=tee the path is a list of outputs separated by '|', so this single string
        // names two files or a file and a pipe.
        const int opened =
            tormel_open(Into(r), (first + "|" + c.second).c_str(), 64, 48, 25, 1, "format=tee:codec=mpeg4");
        if (c.written) {
            ASSERT_EQ(opened, TORMEL_OK) << tormel_last_error();
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(tormel_write(r.get(), picture.data(), 64 * 3, TORMEL_BGR24, 64, 48, i), 0);
            EXPECT_EQ(tormel_finish(r.get()), TORMEL_OK) << tormel_last_error();
            r.reset();
            EXPECT_EQ(ReadVideo(first, false).pictures.size(), 5u);
            EXPECT_EQ(ReadVideo(dir.file("second.ts"), false).pictures.size(), 5u);
        } else {
            // The tee muxer would go on with the outputs it could open: an
            // output it must not open is a refusal, not a smaller recording.
            EXPECT_EQ(opened, TORMEL_E_UNSUPPORTED);
            EXPECT_NE(std::string(tormel_last_error()).find("not a local file"), std::string::npos)
                << tormel_last_error();
            EXPECT_EQ(r.get(), nullptr);
        }
        char byte;
        // An empty pipe whose writing end is still open gives -1. A byte from the muxer would give
        // 1, and a writing end that the library had closed would give 0, so both fail here.
        EXPECT_EQ(read(fds[0], &byte, 1), -1);  // nothing came through the pipe
        // Removed so that the next case cannot mistake this file for its own.
        std::remove(first.c_str());
    }
    close(fds[0]);
    close(fds[1]);
}

// Eight recordings at once, each on its own thread, each with its own
// pictures: every picture of each is in its file.
TEST_F(RecorderTest, EightRecordingsAtOnce) {
    const int W = 160, H = 128, N = 20;
    // The extensions spread the threads over several containers and their default encoders, so
    // different encoders run side by side as well as several of one kind.
    const char *files[] = {"0.mp4", "1.mkv", "2.avi", "3.mpg", "4.mp4", "5.mkv", "6.avi", "7.mp4"};
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized. Each thread touches only its own element,
    // so no lock is needed.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it. Even-numbered
            // recordings ask for two encoder threads, odd ones leave the choice to the library.
            tormel::Writer w(dir.file(files[t]), W, H, tormel::Rate{25, 1}, t % 2 ? "" : "threads=2");
            for (int n = 0; n < N; ++n) {
                // Recording 0 holds levels 20 to 39, recording 1 holds 45 to 64, and so on up to
                // 195 to 214. The bands lie 6 apart at the nearest, so a picture that strayed into
                // another file misses the tolerance of 3 below.
                std::vector<uint8_t> grey(static_cast<size_t>(W) * H, static_cast<uint8_t>(20 + t * 25 + n));
                try {
                    w.write(grey.data(), W, TORMEL_GRAY8);
                } catch (const tormel::Error &) {
                    // An exception that left the thread's function would end the whole process, so
                    // a refused picture is counted here and reported after the join.
                    ++failures[t];
                }
            }
            w.finish();
        });
    // The failure counts and the files are read only after all the threads have ended.
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE(files[t]);
        EXPECT_EQ(failures[t], 0);
        VideoInfo v = ReadVideo(dir.file(files[t]));
        ASSERT_EQ(v.pictures.size(), static_cast<size_t>(N));
        for (int n = 0; n < N; ++n) {
            // A flat grey picture has the same level in each byte of its BGR form, so the mean of
            // the bytes recovers the level, give or take the coding loss.
            double sum = 0;
            for (uint8_t b : v.pictures[n].bgr) sum += b;
            EXPECT_NEAR(sum / v.pictures[n].bgr.size(), 20 + t * 25 + n, 3.0) << n;
        }
    }
}

// The C++ form throws the library's reason.
TEST_F(RecorderTest, WriterThrowsTheReason) {
    try {
        tormel::Writer w(dir.file("x.mp4"), 64, 48, tormel::Rate{25, 1}, "crff=1");
        // Reached only if the constructor did not throw. FAIL leaves the test at once.
        FAIL() << "opened";
    } catch (const tormel::Error &e) {
        EXPECT_EQ(e.code(), TORMEL_E_OPTION);
        EXPECT_NE(std::string(e.what()).find("crff"), std::string::npos);
    }
    // The rate is a double here, where the other Writers in this file take a Rate as a fraction.
    tormel::Writer w(dir.file("y.mp4"), 64, 48, 25.0);
    std::vector<uint8_t> grey(64 * 48, 100);
    // A picture with width and height exchanged throws, yet the Writer stays usable: the write
    // after it must succeed.
    EXPECT_THROW(w.write(grey.data(), 64, TORMEL_GRAY8, 48, 64), tormel::Error);
    w.write(grey.data(), 64, TORMEL_GRAY8);
    // The open recording passes to the new object together with the picture already written. The
    // count of 2 below is one picture before the move and one after it, and w is not used again.
    tormel::Writer moved = std::move(w);
    moved.write(grey.data(), 64, TORMEL_GRAY8);
    EXPECT_EQ(moved.info().pictures, 2);
    moved.finish();
    EXPECT_EQ(ReadVideo(dir.file("y.mp4"), false).pictures.size(), 2u);
}

// The five exports leave their reason for the calling thread too.
TEST_F(RecorderTest, FiveExportsLeaveTheirReason) {
    // The exports report failure only as false or a number; the reason is left where the recorder
    // interface leaves its own, so a host can ask for it with the same calls.
    EXPECT_FALSE(FFwFileName(U16(dir.file("..mp4")).c_str(), 48, 64, 25, true));
    EXPECT_NE(std::string(tormel_last_error()).find("is refused"), std::string::npos) << tormel_last_error();
    // An odd height is refused outright here, whereas the recorder interface pads an odd
    // size=33x24 to 34x24.
    EXPECT_FALSE(FFwFileName(U16(dir.file("v.mp4")).c_str(), 47, 64, 25, true));
    EXPECT_EQ(tormel_last_error_code(), TORMEL_E_ARGUMENT);
    ASSERT_TRUE(FFwFileName(U16(dir.file("v.mp4")).c_str(), 48, 64, 25, true));
    // A successful call resets the code left by the refusal before it.
    EXPECT_EQ(tormel_last_error_code(), TORMEL_OK);
    // One row serves as all 64 rows of the host's picture. The lambda hands out a pointer into it,
    // so it has to outlive the host.
    std::vector<uint8_t> row(48 * 3, 9);
    // The host's picture is 48 wide and 64 high, while the recording opened above is 64 wide and
    // 48 high.
    SimulatedHost host(48, 64, [&](int32_t) { return row.data(); });
    TBitmap swapped = host.View();
    EXPECT_EQ(FFAddFrame(&swapped, 0), -6);
    EXPECT_NE(std::string(tormel_last_error()).find("height and width swapped?"), std::string::npos)
        << tormel_last_error();
    // The exports take no handle, so the recording they opened has to be ended here or it would
    // still be open for whichever test calls them next.
    FFWriteFile();
}

// Each way a host picture goes wrong has the code the header gives it:
// the host's own operations failing close the recording (TORMEL_E_HOST), a
// picture of another size is refused and the recording goes on.
TEST_F(RecorderTest, HostPictureFailuresHaveTheirOwnCode) {
    using tormel_test::FaultyPicture;
    using tormel_test::HostFault;
    const struct {
        HostFault fault;
        int code;
        // Decides both what picture 2 must return and how many pictures the file must hold.
        bool stays_open;
    } rows[] = {
        {HostFault::SetPixelFormat, TORMEL_E_HOST, false}, {HostFault::EveryRow, TORMEL_E_HOST, false},
        {HostFault::FirstRow, TORMEL_E_HOST, false},       {HostFault::LastRow, TORMEL_E_HOST, false},
        {HostFault::WrongSize, TORMEL_E_PICTURE, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.fault));
        ASSERT_TRUE(FFwFileName(U16(dir.file("h.avi")).c_str(), 48, 64, 25, true));
        // Both pictures have the size of the recording by default, so a refusal can come only from
        // the fault the row puts into the second one.
        FaultyPicture good{tormel::Bitmap(64, 48)}, bad{tormel::Bitmap(64, 48), row.fault};
        TBitmap goodView = good.view(), badView = bad.view();
        // AVERROR(EAGAIN) is the answer for a picture that was taken: the encoder has it and asks
        // for more. It must not be read as a failure.
        EXPECT_EQ(FFAddFrame(&goodView, 0), AVERROR(EAGAIN));
        // The return value is -6 for each of the five faults, so only tormel_last_error_code tells
        // a failing host from a picture of the wrong size. It has to be read before the next
        // FFAddFrame replaces it.
        EXPECT_EQ(FFAddFrame(&badView, 1), -6);
        EXPECT_EQ(tormel_last_error_code(), row.code) << tormel_last_error();
        // A sound picture after the faulty one shows which state the recording is in: taken if it
        // is still open, refused as closed otherwise.
        EXPECT_EQ(FFAddFrame(&goodView, 2), row.stays_open ? AVERROR(EAGAIN) : -6);
        if (!row.stays_open) {
            EXPECT_EQ(tormel_last_error_code(), TORMEL_E_CLOSED);
        }
        FFWriteFile();
        // With WrongSize, pictures 0 and 2 are in the file. With the other faults only picture 0
        // is, and the file must still be readable although the recording was cut short.
        EXPECT_EQ(ReadVideo(dir.file("h.avi"), false).pictures.size(), row.stays_open ? 2u : 1u);
    }
}

}  // namespace
