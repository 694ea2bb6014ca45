// The encoder and container settings of the command (--codec, --crf,
// --preset, --gop, --bitrate, --pix-fmt, -O): each read back from the file
// it wrote, and each refusal told with the library's reason.
#include <algorithm>
#include <climits>

#include "cli_fixture.h"
#include "file_contents.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

using namespace tormel_cli_test;

namespace {

// The numbers, in presentation order, of the key pictures of the first
// video stream of Path.
std::vector<int> KeyPictures(const std::string &Path) {
    // The pointer must start as null so that avformat_open_input allocates the context itself. On
    // failure it frees it again, so the early return leaks nothing and hands back an empty list.
    AVFormatContext *input = nullptr;
    std::vector<int> keys;
    if (avformat_open_input(&input, Path.c_str(), nullptr, nullptr) < 0) return keys;
    // Packets are read in decoding order, which differs from presentation order once the encoder
    // uses B-frames. The times are therefore collected first, and pictures are numbered after
    // sorting.
    std::vector<std::pair<int64_t, bool>> pictures;  // (time, key)
    // A negative index stands for "no stream information" as well as "no video stream". The read
    // loop then doesn't run, but the cleanup below it still does.
    const int index = avformat_find_stream_info(input, nullptr) < 0
                          ? -1
                          : av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket *packet = av_packet_alloc();
    while (index >= 0 && packet && av_read_frame(input, packet) >= 0) {
        // Packets of other streams and empty packets must not be counted, since a stray entry
        // would shift the number of each picture after it.
        if (packet->stream_index == index && packet->size > 0)
            pictures.emplace_back(packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0);
        // av_read_frame hands over a reference with each packet, so it is released here for
        // skipped packets too, before the next read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    // Pairs sort by time first, so the position after sorting is the picture's number. Packets
    // with times 0 (key), 3, 1, 2 (key) become 0, 1, 2, 3, and the result is {0, 2}.
    std::sort(pictures.begin(), pictures.end());
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].second) keys.push_back(static_cast<int>(i));
    return keys;
}

// The types of the top-level boxes of an MP4 file, in file order.
std::vector<std::string> TopLevelBoxes(const std::string &Path) {
    const std::string bytes = ReadWholeFile(Path);
    std::vector<std::string> boxes;
    // A box starts with a four-byte big-endian size, header included, and a four-byte type. The
    // loop needs these 8 bytes to be present and then jumps from box to box without looking
    // inside.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = 0;
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // fill the upper bits of size. The bytes 00 00 00 20 give 32.
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        // A size of 1 announces a 64-bit size in the 8 bytes after the type, as a large mdat may
        // need.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
        } else if (size == 0) {
            // A size of 0 means that the box runs to the end of the file, so adding it to the
            // position ends the loop.
            size = bytes.size() - at;
        }
        boxes.push_back(bytes.substr(at + 4, 4));
        // A size below 8 can't even cover the box's own header, so the walk can't go on from here.
        // This also catches a size still at 1 because the file ends before its 64-bit size. The
        // type has been recorded by then.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

// False when either box is missing, so a false result alone does not prove the opposite order. A
// caller who needs that must also ask with the names swapped.
bool Before(const std::vector<std::string> &Boxes, const std::string &First, const std::string &Second) {
    const auto a = std::find(Boxes.begin(), Boxes.end(), First), b = std::find(Boxes.begin(), Boxes.end(), Second);
    return a != Boxes.end() && b != Boxes.end() && a < b;
}

// The lowest and the mean PSNR of V's pictures against Reference's.
struct Quality {
    // These are also the results when there is nothing to compare: lowest stays at 100 and would
    // pass a check for a minimum. Callers need to make sure of the picture counts themselves.
    double lowest = 100, mean = 0;
};
Quality Compare(const VideoInfo &V, const VideoInfo &Reference) {
    Quality q;
    // Pictures are paired by index up to the shorter video, so a missing tail goes unnoticed here,
    // while a picture dropped in the middle puts the later pairs out of step.
    const size_t n = std::min(V.pictures.size(), Reference.pictures.size());
    for (size_t i = 0; i < n; ++i) {
        const double p = tormel_test::Psnr(V.pictures[i].bgr, Reference.pictures[i].bgr);
        q.lowest = std::min(q.lowest, p);
        q.mean += p / n;
    }
    return q;
}

// Which encoders exist depends on how the FFmpeg at hand was built, so tests ask here and skip
// what it can't do.
bool HasEncoder(const char *Name) { return avcodec_find_encoder_by_name(Name) != nullptr; }

// The key pictures expected for a fixed interval, starting with picture 0: Every(30, 90) is {0,
// 30, 60}, and Every(250, 90) is just {0}. Step must be above zero, or the loop never ends.
std::vector<int> Every(int Step, int Count) {
    std::vector<int> v;
    for (int i = 0; i < Count; i += Step) v.push_back(i);
    return v;
}

// Adds a run of the demo command with a fixed length and size, and an uncompressed run of the same
// pictures to measure against. GoogleTest builds a new fixture for each test, so the reference is
// made anew in each test that asks for it and shared by the rows of its table.
class CliSettingsTest : public CliTest {
protected:
    // 90 pictures of the moving test pattern at 96x64, with Settings.
    RunResult Demo(const std::string &Out, const std::vector<std::string> &Settings) const {
        // The length fixes the picture count the tests rely on: 3.6 s at 25 pictures a second are
        // 90.
        std::vector<std::string> args = {"demo", Out, "--seconds", "3.6", "--size", "96x64"};
        args.insert(args.end(), Settings.begin(), Settings.end());
        return Run(args);
    }
    // The same pictures uncompressed, to compare with.
    const VideoInfo &Reference() {
        // Made on first use and kept. If reading fails, opened stays false and the next call tries
        // again. The check inside is an EXPECT because ASSERT can't be used in a function that
        // returns a value, so callers assert the picture count before they compare.
        if (!reference_.opened) {
            EXPECT_EQ(0, Demo("reference.avi", {"--raw", "-q"}).status);
            reference_ = ReadVideo(At("reference.avi"));
        }
        return reference_;
    }

private:
    VideoInfo reference_;
};

// Each row is encoded from the same 90 pictures and checked from two sides: what the command says
// in its summary line, and what is found when the file is opened again. A new row needs its own
// output name and, if its key pictures are predictable, their numbers: keyint=20 gives 0, 20, 40,
// 60 and 80.
TEST_F(CliSettingsTest, EachSettingIsInTheFileReadBack) {
    const struct {
        const char *what;
        std::vector<std::string> settings;
        std::string output, codec;
        int pixFmt;
        std::vector<int> keys;    // key pictures; empty: not checked
        std::string summary;      // in the summary line
        std::string holds = "";   // bytes the file holds (the encoder's own record of its settings)
    } cases[] = {
        {"the defaults", {}, "default.mp4", "h264", AV_PIX_FMT_YUV420P, {}, "mp4/h264, 96x64 yuv420p (libx264), ",
         "cabac=1 "},
        // A key picture every ten seconds: only the first of 90 pictures.
        {"--codec mpeg4 in .mkv", {"--codec", "mpeg4"}, "mpeg4.mkv", "mpeg4", AV_PIX_FMT_YUV420P, Every(250, 90),
         "matroska/mpeg4, 96x64 yuv420p, "},
        {"--gop 30", {"--codec", "mpeg4", "--gop", "30"}, "gop.mkv", "mpeg4", AV_PIX_FMT_YUV420P, Every(30, 90),
         "matroska/mpeg4, "},
        // One encoder: the library plans parallel encoders' runs by the
        // option g, which x264-params passes by.
        {"-O with ':' in its value", {"-O", "x264-params=keyint=20:scenecut=0", "-O", "encoders=1"}, "params.mp4",
         "h264", AV_PIX_FMT_YUV420P, Every(20, 90), "mp4/h264, "},
        {"--pix-fmt yuv444p", {"--pix-fmt", "yuv444p"}, "yuv444.mp4", "h264", AV_PIX_FMT_YUV444P, {},
         "mp4/h264, 96x64 yuv444p (libx264), "},
        {"--preset ultrafast", {"--preset", "ultrafast"}, "fast.mp4", "h264", AV_PIX_FMT_YUV420P, {}, "mp4/h264, ",
         "cabac=0 "},
        {"-O format= for a name FFmpeg does not know", {"-O", "format=matroska"}, "clip.video", "h264",
         AV_PIX_FMT_YUV420P, {}, "clip.video: 90 pictures, 3.60 s, matroska/h264, "},
        {"--raw and -O for the muxer", {"--raw", "-O", "reserve_index_space=1024"}, "raw.avi", "rawvideo",
         AV_PIX_FMT_YUV420P, Every(1, 90), "avi/rawvideo, 96x64 yuv420p, "},
    };
    // Several rows rely on the default encoder being libx264, so the whole test is skipped without
    // it, the mpeg4 and raw rows included.
    if (!HasEncoder("libx264")) GTEST_SKIP() << "this FFmpeg has no libx264";
    const VideoInfo &reference = Reference();
    // Without this, an empty reference would leave Compare with no pairs and its lowest value at
    // 100, and the fidelity check below would pass for nothing.
    ASSERT_EQ(90u, reference.pictures.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Demo(c.output, c.settings);
        // An ASSERT ends the whole test, so the rows after a failed run are not tried. The EXPECT
        // checks further down let the remaining rows run.
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(1, LinesWith(r.out, c.summary)) << r.out;
        const VideoInfo v = Video(c.output, 90, 96, 64);
        EXPECT_EQ(c.codec, v.codec);
        EXPECT_EQ(c.pixFmt, v.pix_fmt) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(v.pix_fmt));
        // The lowest value is used rather than the mean, since one wrong or misplaced picture
        // among 90 would hardly move the mean.
        EXPECT_GT(Compare(v, reference).lowest, 25.0);  // the pattern, each picture in its place
        if (!c.keys.empty()) {
            EXPECT_EQ(c.keys, KeyPictures(At(c.output)));
        }
        if (!c.holds.empty()) {
            EXPECT_NE(std::string::npos, ReadWholeFile(At(c.output)).find(c.holds));
        }
    }
}

// Encodes the same pictures with a low and a high value of one setting and compares the two
// results with each other, so no exact size or PSNR is expected of an encoder. A setting that was
// silently ignored would give two like files and fail both comparisons.
TEST_F(CliSettingsTest, QualitySettingsTradeBytesForFidelity) {
    const struct {
        const char *what;
        std::vector<std::string> low, high;
        std::string extension;
    } cases[] = {
        {"--crf", {"--crf", "40"}, {"--crf", "10"}, "mp4"},
        {"--bitrate", {"--codec", "mpeg4", "--bitrate", "20k"}, {"--codec", "mpeg4", "--bitrate", "2M"}, "mkv"},
        // The library's own crf gives way to the command's bit rate.
        {"--bitrate with libx264", {"--bitrate", "20k"}, {"--bitrate", "2M"}, "mp4"},
        {"--crf with libvpx-vp9", {"--codec", "libvpx-vp9", "--crf", "60", "-O", "deadline=realtime"},
         {"--codec", "libvpx-vp9", "--crf", "10", "-O", "deadline=realtime"}, "webm"},
        {"--crf with libx265", {"--codec", "libx265", "--crf", "45", "--preset", "ultrafast"},
         {"--codec", "libx265", "--crf", "10", "--preset", "ultrafast"}, "mkv"},
        {"-O q= with mpeg4", {"--codec", "mpeg4", "-O", "q=31"}, {"--codec", "mpeg4", "-O", "q=2"}, "avi"},
    };
    if (!HasEncoder("libx264")) GTEST_SKIP() << "this FFmpeg has no libx264";
    const VideoInfo &reference = Reference();
    ASSERT_EQ(90u, reference.pictures.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The encoder's name is taken by position, so a row for an encoder that may be absent must
        // begin both lists with --codec and its name. Only that row is skipped then.
        if (c.low[0] == "--codec" && !HasEncoder(c.low[1].c_str())) continue;
        // Rows with the same extension write over each other's files, so both must be read and
        // measured before the next row runs.
        const std::string low = std::string("low.") + c.extension, high = std::string("high.") + c.extension;
        ASSERT_EQ(0, Demo(low, c.low).status);
        ASSERT_EQ(0, Demo(high, c.high).status);
        const VideoInfo l = Video(low, 90, 96, 64), h = Video(high, 90, 96, 64);
        const Quality ql = Compare(l, reference), qh = Compare(h, reference);
        // A mean of 30 dB for the low setting asks for more than 33 dB from the high one; the file
        // must also be more than twice as large.
        EXPECT_GT(qh.mean, ql.mean + 3) << ql.mean << " dB against " << qh.mean << " dB";
        EXPECT_GT(ReadWholeFile(At(high)).size(), 2 * ReadWholeFile(At(low)).size());
    }
}

// The MP4 muxer knows the index (moov) only once the pictures (mdat) are written, so it normally
// comes last. With faststart it is moved to the front when the file is finished.
TEST_F(CliSettingsTest, FaststartPutsTheIndexBeforeThePictures) {
    const struct {
        std::vector<std::string> settings;
        bool indexFirst;
    } cases[] = {{{}, false}, {{"-O", "movflags=+faststart"}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.indexFirst ? "faststart" : "default");
        const std::string out = c.indexFirst ? "fast.mp4" : "plain.mp4";
        const RunResult r = Demo(out, c.settings);
        ASSERT_EQ(0, r.status) << r.err;
        Video(out, 90, 96, 64);
        const std::vector<std::string> boxes = TopLevelBoxes(At(out));
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ("ftyp", boxes.front());
        // Both directions are checked because Before is also false for a missing box. In either
        // row one of the two checks expects true, and this proves that both boxes are there.
        EXPECT_EQ(c.indexFirst, Before(boxes, "moov", "mdat"));
        EXPECT_EQ(!c.indexFirst, Before(boxes, "mdat", "moov"));
    }
}

TEST_F(CliSettingsTest, EncodeTakesTheSettingsToo) {
    // A square moving over a grey ground: no picture is a new scene.
    std::vector<std::string> args = {"encode", "-o", "e.mkv", "--codec", "mpeg4", "--gop", "2", "-O", "threads=1"};
    // In picture i the square covers x from 8i to 8i + 15 and y from 16 to 31. In the last one it
    // ends at x = 47, still inside the width of 64.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        Image(name, 64, 48,
              [i](int x, int y) { return x >= 8 * i && x < 8 * i + 16 && y >= 16 && y < 32 ? Red : Gray; });
        args.push_back(name);
    }
    const RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, LinesWith(r.out, "e.mkv: 5 pictures, 0.20 s, matroska/mpeg4, 64x48 yuv420p, ")) << r.out;
    const VideoInfo v = Video("e.mkv", 5, 64, 48);
    EXPECT_EQ("mpeg4", v.codec);
    // With --gop 2, pictures 0, 2 and 4 of the five are key pictures.
    EXPECT_EQ(Every(2, 5), KeyPictures(At("e.mkv")));
    // Also bounded by the pictures really read, so that a video that is too short fails the checks
    // above instead of being indexed past its end.
    for (int i = 0; i < static_cast<int>(v.pictures.size()) && i < 5; ++i) {
        SCOPED_TRACE(i);
        // The points are the square's centre, one above it and one to its right, all well away
        // from its edges, where compression blurs the colours. For picture 4 they lie at x = 40,
        // 40 and 60.
        EXPECT_TRUE(Near(PixelAt(v, i, 8 * i + 8, 24), Red));
        EXPECT_TRUE(Near(PixelAt(v, i, 8 * i + 8, 8), Gray));
        EXPECT_TRUE(Near(PixelAt(v, i, 8 * i + 28, 24), Gray));
    }
}

// The container's tags given by --title, --comment, --artist,
// --creation-time and -O, read back from the file.
TEST_F(CliSettingsTest, TagsAreInTheFileReadBack) {
    Image("a.png", 64, 48, Red);
    const struct {
        std::vector<std::string> args;
        std::string output;
        std::vector<std::pair<std::string, std::string>> tags;  // name, value read back
    } cases[] = {
        {{"demo", "a.mkv", "--title", "Holidays: day 1", "--artist", "Ann \\ Bob", "--comment", "été"}, "a.mkv",
         {{"title", "Holidays: day 1"}, {"artist", "Ann \\ Bob"}, {"comment", "été"}}},
        {{"demo", "b.mp4", "--creation-time", "2024-05-01T12:34:56Z"}, "b.mp4",
         {{"creation_time", "2024-05-01T12:34:56.000000Z"}}},
        {{"demo", "c.mov", "-O", "title=from -O", "-O", "tag.copyright=(c) me"}, "c.mov",
         {{"title", "from -O"}, {"copyright", "(c) me"}}},
        {{"encode", "-o", "d.avi", "--title", "encoded", "-O", "artist=someone", "a.png"}, "d.avi",
         {{"title", "encoded"}, {"artist", "someone"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        // Only the demo rows take a length and a size; the encode row gets its picture from a.png.
        if (args[0] == "demo") args.insert(args.end(), {"--seconds", "0.4", "--size", "96x64", "-q"});
        const RunResult r = Run(args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_GE(ReadVideo(At(c.output), false).pictures.size(), 1u);
        // The tags are looked up through libavformat directly, in the container's own metadata,
        // which is filled when the file is opened.
        AVFormatContext *input = nullptr;
        ASSERT_EQ(0, avformat_open_input(&input, At(c.output).c_str(), nullptr, nullptr));
        for (const auto &tag : c.tags) {
            const AVDictionaryEntry *e = av_dict_get(input->metadata, tag.first.c_str(), nullptr, 0);
            EXPECT_EQ(tag.second, e ? e->value : "(none)") << tag.first;
        }
        avformat_close_input(&input);
    }
}

// A setting the encoder, the muxer or the library refuses stops the command
// before anything is written, with the library's reason.
TEST_F(CliSettingsTest, RefusedSettingsGiveTheLibrarysReason) {
    Image("a.png", 64, 48, Red);
    // The reason is the start of what must follow the file's name in the error, so a row may stop
    // before wording that can vary. In the row for m.mkv the title's bytes 0 to 2 are "caf"; byte
    // 3, 0xE9, opens a three-byte UTF-8 sequence that never comes.
    const struct {
        std::vector<std::string> args;
        std::string output, reason;
    } cases[] = {
        {{"demo", "a.mp4", "-O", "crff=20"}, "a.mp4", "option 'crff' is not known to libx264 or the mp4 muxer"},
        {{"demo", "b.mkv", "--codec", "nope"}, "b.mkv", "FFmpeg has no encoder named 'nope'"},
        {{"demo", "c.mp4", "--preset", "nope"}, "c.mp4", "libx264 refused to open for 96x64 yuv420p"},
        {{"demo", "d.mp4", "--crf", "abc"}, "d.mp4", "option 'crf' of libx264 refuses the value 'abc'"},
        {{"demo", "e.mkv", "--codec", "mpeg4", "--gop", "many"}, "e.mkv", "option 'g' of mpeg4 refuses the value"},
        {{"demo", "f.mp4", "--pix-fmt", "yuv411p"}, "f.mp4", "libx264 takes no pixel format 'yuv411p'"},
        {{"demo", "g.mkv", "--codec", "pcm_s16le"}, "g.mkv", "the encoder 'pcm_s16le' is not a video encoder"},
        {{"demo", "h.mpg", "--fps", "20", "-O", "fit_rate=0"}, "h.mpg",
         "mpeg1video accepts no rate 20/1 (the nearest it lists is 24000/1001)"},
        {{"demo", "h2.gif", "--fps", "120"}, "h2.gif", "one picture (1/120 s) is shorter than the 1/50 s"},
        {{"demo", "i.mkv", "-O", "format=nope"}, "i.mkv", "FFmpeg has no container named 'nope'"},
        {{"demo", "i2.mp4", "-O", "title="}, "i2.mp4", "the options 'title=' are not of the form key=value"},
        {{"demo", "j.mp4", "-O", "size=33x24", "-O", "pad=0"}, "j.mp4",
         "option 'size' needs an even width and height with pad=0, not 33x24"},
        {{"encode", "-o", "k.mp4", "--bitrate", "lots", "a.png"}, "k.mp4",
         "option 'b' of libx264 refuses the value 'lots'"},
        {{"encode", "-o", "l.mp4", "-O", "movflag=+faststart", "a.png"}, "l.mp4", "option 'movflag' is not known"},
        {{"demo", "m.mkv", "--title", "caf\xe9"}, "m.mkv", "option 'title' is not UTF-8 text: byte 3 (0xE9)"},
        {{"demo", "n.mov", "--creation-time", "soon"}, "n.mov", "option 'creation_time' takes a date and time"},
        {{"demo", "o.mkv", "-O", "tag.a b=x"}, "o.mkv", "option 'tag.a b': a tag's name is made of letters"},
    };
    if (!HasEncoder("libx264")) GTEST_SKIP() << "this FFmpeg has no libx264";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        // Keeps the demo rows short and fixes the size that the message for c.mp4 quotes, 96x64.
        if (args[0] == "demo") args.insert(args.end(), {"--seconds", "0.2", "--size", "96x64"});
        ExpectRefused(args, c.output, "error: cannot write '" + c.output + "': " + c.reason);
    }
}

// The container a name leads to is told when FFmpeg knows none for it, and
// only then.
TEST_F(CliSettingsTest, AnUnknownExtensionIsToldOnce) {
    // The notices value is the count expected for both parts of the message, so a 0 also checks
    // that the container isn't named. In the last two rows the container comes from format= or
    // --raw, and the unknown extension then causes no notice.
    const struct {
        std::vector<std::string> settings;
        std::string output;
        int notices;
        std::string container;
    } cases[] = {
        {{}, "clip.unknown", 1, "mpeg"},
        {{}, "clip", 1, "mpeg"},
        {{}, "clip.mpg", 0, "mpeg"},
        {{"-O", "format=mpeg"}, "clip2.unknown", 0, "mpeg"},
        {{"--raw"}, "clip3.unknown", 0, "avi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> settings = c.settings;
        // The first two rows expect their notice despite -q, so quiet mode must not suppress it.
        settings.push_back("-q");
        const RunResult r = Demo(c.output, settings);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(c.notices, LinesWith(r.err, "notice: FFmpeg knows no container for the name '" + c.output +
                                                  "': it is written as ")) << r.err;
        EXPECT_EQ(c.notices, LinesWith(r.err, "(" + c.container + ")")) << r.err;
        const VideoInfo v = Video(c.output, 90, 96, 64);
        // Searched for rather than compared, so the name read back may be longer than the one in
        // the table.
        EXPECT_NE(std::string::npos, v.container.find(c.container)) << v.container;
    }
}

}  // namespace
