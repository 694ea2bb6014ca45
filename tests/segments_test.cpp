// Recordings made as segments and joined: read back picture by picture,
// byte-identical whatever the order and the threads they were made on, and
// the join's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "file_contents.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "video_reader.h"

extern "C" {
#include <libavformat/avformat.h>
}

using tormel_test::TempDir;

namespace {

// 64 columns make eight bars of 8 pixels, the count Picture wraps N by. The size is also what
// MakeSegment compares Width with to tell whether a picture needs resizing.
const int kW = 64, kH = 48;

// Picture n: a bar whose place and colour follow n, so that a picture out of
// place or missing shows.
std::vector<uint8_t> Picture(int64_t N) {
    // Three bytes per pixel in the order blue, green, red, and no padding at the end of a row, so
    // the stride handed to tormel_write is Width * 3.
    std::vector<uint8_t> bgr(kW * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The place repeats after eight pictures: picture 10 has its bar in columns 16 to 23,
            // as picture 2 has. The colours below tell such pictures apart.
            const bool bar = (x / 8) == (N % 8);
            uint8_t *p = &bgr[(y * kW + x) * 3];
            p[0] = bar ? 230 : 20;
            // The remainders keep the values within a byte: green of the bar runs from 40 to 219
            // and red from 20 to 219. Pictures 0 and 8 share a bar place, but their greens are 40
            // and 144 and their reds 20 and 52.
            p[1] = static_cast<uint8_t>(bar ? 40 + (N * 13) % 180 : 60);
            p[2] = static_cast<uint8_t>(20 + (N * 29) % 200);
        }
    return bgr;
}

// Half open: end is the first picture that no longer belongs, so {0, 8} holds pictures 0 to 7 and
// the next segment starts at 8.
struct Range {
    int64_t first, end;
};

// Makes one segment; returns tormel_open_segment's or tormel_finish's result.
int MakeSegment(const std::string &SegmentPath, const std::string &Name, Range R, int64_t Total,
                const char *Options, int Width = kW, int Height = kH, const std::vector<int64_t> &Skip = {}) {
    tormel_recorder *r = nullptr;
    int status = tormel_open_segment(&r, SegmentPath.c_str(), Name.c_str(), Width, Height, 25, 1, R.first, R.end,
                                     Total, Options);
    // Nothing is finished or freed after a failed open. The refusal tests below check that the
    // recorder pointer is still null then.
    if (status != TORMEL_OK) return status;
    // Each picture is written under its own number in the whole, not its place in the segment.
    // That is what lets a number from Skip leave a gap instead of moving the later pictures up.
    for (int64_t n = R.first; n < R.end; ++n) {
        bool skipped = false;
        for (int64_t s : Skip) skipped = skipped || s == n;
        if (skipped) continue;
        std::vector<uint8_t> bgr = Picture(n);
        // Picture draws at 64x48 only. For another width the buffer is just brought to the right
        // byte count, for 32x48 from 9216 to 4608 bytes. Its content is then no longer the drawn
        // picture, which is enough for a segment that the join is to refuse.
        if (Width != kW) bgr.resize(static_cast<size_t>(Width) * Height * 3, 0);
        status = tormel_write(r, bgr.data(), Width * 3, TORMEL_BGR24, Width, Height, n);
        // A failed write ends the loop but not the function: the recorder still has to be finished
        // and freed.
        if (status != TORMEL_OK) break;
    }
    const int finished = tormel_finish(r);
    tormel_free(r);
    // The write's error comes first, since it is the earlier one. The finish's result counts only
    // when every write succeeded.
    return status != TORMEL_OK ? status : finished;
}

// Cuts 0 to Total into ranges of Length with a shorter last one where it does not divide:
// Split(21, 8) gives {0, 8}, {8, 16} and {16, 21}. Length must be above zero or the loop does not
// end; a Total of 0 gives no ranges.
std::vector<Range> Split(int64_t Total, int64_t Length) {
    std::vector<Range> out;
    for (int64_t a = 0; a < Total; a += Length) out.push_back({a, std::min(Total, a + Length)});
    return out;
}

// Makes every segment of Ranges into the folder and gives their names.
std::vector<std::string> MakeSegments(const TempDir &Dir, const std::string &Name, const std::vector<Range> &Ranges,
                                      int64_t Total, const char *Options, const std::string &Prefix = "s") {
    std::vector<std::string> paths;
    for (size_t i = 0; i < Ranges.size(); ++i) {
        paths.push_back(Dir.file(Prefix + std::to_string(i) + ".seg"));
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand
        // in a function that returns one. The path stays in the list even if its segment failed,
        // so the indices still match Ranges.
        EXPECT_EQ(MakeSegment(paths.back(), Name, Ranges[i], Total, Options), TORMEL_OK) << tormel_last_error();
    }
    return paths;
}

int Join(const std::string &Path, const std::vector<std::string> &Segments) {
    // The pointers borrow the characters of Segments, which outlives the call. The order of the
    // list is the order the join is given, and the refusal tests rely on that.
    std::vector<const char *> names;
    for (const auto &s : Segments) names.push_back(s.c_str());
    return tormel_join(Path.c_str(), names.data(), names.size());
}

bool Exists(const std::string &Path) {
    // True for anything stat can reach, a folder included; every failure of stat counts as not
    // there.
    struct stat st;
    return stat(Path.c_str(), &st) == 0;
}

// Names in Folder (no "." and "..").
std::vector<std::string> Listing(const std::string &Folder) {
    std::vector<std::string> out;
    // The shell creates the list inside the folder before ls runs, so ls sees it too. That is why
    // its name is filtered out below.
    const std::string list = Folder + "/list.txt";
    std::string command = "ls -A '" + Folder + "' > '" + list + "'";
    // A command that fails gives an empty list. The single quotes carry a folder name with spaces,
    // but not one with a quote in it.
    if (std::system(command.c_str()) != 0) return out;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (line != "list.txt") out.push_back(line);
    // Removed again so that the folder is as it was: UnwritableSegmentLeavesNoFile calls rmdir on
    // a folder it has listed, and that needs it empty.
    std::remove(list.c_str());
    return out;
}

// The DTS and pts of the first stream's packets, in its time base.
struct Times {
    std::vector<int64_t> dts, pts;
    AVRational time_base{0, 1};
};

// Reads the packets without decoding them, so they come in the order they are stored, which is
// decoding order. A file that does not open gives empty lists, and the caller's check of the count
// catches that.
Times PacketTimes(const std::string &Path) {
    Times t;
    AVFormatContext *f = nullptr;
    if (avformat_open_input(&f, Path.c_str(), nullptr, nullptr) < 0) return t;
    avformat_find_stream_info(f, nullptr);
    t.time_base = f->streams[0]->time_base;
    AVPacket *p = av_packet_alloc();
    while (av_read_frame(f, p) >= 0) {
        if (p->stream_index == 0) {
            t.dts.push_back(p->dts);
            t.pts.push_back(p->pts);
        }
        // Done for packets of other streams as well: each av_read_frame hands over a reference
        // that must be dropped before the packet is used again.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&f);
    return t;
}

struct JoinCase {
    const char *name;     // the whole's file name: its container
    const char *options;  // the whole's settings
};

// Runs once for each container and codec listed below, with a folder of its own each time.
class JoinedRecording : public ::testing::TestWithParam<JoinCase> {};

// Three segments of two GOPs and a short last one, joined: every picture
// in its place and time, the DTS increasing, one stream.
TEST_P(JoinedRecording, ReadsBackPictureByPicture) {
    const JoinCase c = GetParam();
    TempDir dir;
    // Split by 8 this gives 8, 8 and 5 pictures. With g=4 the last segment is one full GOP and one
    // more picture, so the join also meets a GOP that is not full.
    const int64_t total = 21;
    const std::string out = dir.file(c.name);
    // The whole's name is given to every segment before any such file exists, because its ending
    // chooses the container the segment is made for.
    const std::vector<std::string> segments = MakeSegments(dir, out, Split(total, 8), total, c.options);
    ASSERT_EQ(Join(out, segments), TORMEL_OK) << tormel_last_error();

    const tormel_test::VideoInfo v = tormel_test::ReadVideo(out);
    ASSERT_TRUE(v.opened);
    EXPECT_FALSE(v.decode_errors);
    EXPECT_EQ(v.streams, 1);
    ASSERT_EQ(v.pictures.size(), static_cast<size_t>(total));
    // Times are taken relative to the first picture, since a container may start its clock above
    // zero. With a time base of 1/1000, a picture 120 units after the start rescales to number 3
    // at 25 pictures a second.
    const int64_t start = v.pictures[0].pts;
    for (int64_t n = 0; n < total; ++n) {
        const auto &p = v.pictures[static_cast<size_t>(n)];
        // Each picture at its own time: n pictures at 25/s after the first.
        EXPECT_EQ(av_rescale_q(p.pts - start, v.time_base, {1, 25}), n) << "picture " << n;
        // The codecs are lossy, so the pixels are compared by PSNR. A picture with its bar in the
        // wrong place differs by 210 in blue over a quarter of its area, which alone brings the
        // value down to about 12, far below the limit.
        EXPECT_GT(tormel_test::Psnr(p.bgr, Picture(n)), 28.0) << "picture " << n;
    }
    const Times t = PacketTimes(out);
    ASSERT_EQ(t.dts.size(), static_cast<size_t>(total));
    // Matroska stores no DTS: its reader gives none.
    const bool stored = std::string(c.name).find(".mkv") == std::string::npos;
    for (size_t i = 1; stored && i < t.dts.size(); ++i) {
        // Each segment comes from an encoder that starts afresh, so the places to watch are the
        // seams, at packets 8 and 16: the times must go on there and not start over or repeat.
        EXPECT_GT(t.dts[i], t.dts[i - 1]) << "packet " << i;
        // A picture has to be decoded before it is shown, so its DTS may not pass its pts.
        EXPECT_LE(t.dts[i], t.pts[i]) << "packet " << i;
    }
    // Nothing but the file is left: no part files.
    std::vector<std::string> names = Listing(dir.path());
    for (const auto &n : names) EXPECT_EQ(n.find(".part-"), std::string::npos) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, JoinedRecording,
    ::testing::Values(JoinCase{"x264.mp4", "g=4"}, JoinCase{"x264.mkv", "g=4"}, JoinCase{"x264.ts", "g=4"},
                      JoinCase{"vp9.mkv", "codec=libvpx-vp9:g=4:deadline=realtime:cpu-used=8"},
                      JoinCase{"vp9.mp4", "codec=libvpx-vp9:g=4:deadline=realtime:cpu-used=8"}),
    [](const ::testing::TestParamInfo<JoinCase> &i) {
        // gtest does not take a dot in a test name: "x264.mp4" becomes "x264_mp4".
        std::string n = i.param.name;
        for (char &ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// The joined bytes depend on the pictures and settings only: segments made
// in another order, at once on several threads, with threads=auto asked,
// join into the same file.
class SameBytes : public ::testing::TestWithParam<const char *> {};

TEST_P(SameBytes, WhateverHowTheSegmentsWereMade) {
    TempDir dir;
    const int64_t total = 24;
    const std::string ext = GetParam();
    const std::string out1 = dir.file("a" + ext), out2 = dir.file("b" + ext);
    const std::vector<Range> ranges = Split(total, 8);
    const std::vector<std::string> first = MakeSegments(dir, out1, ranges, total, "g=4:threads=auto", "a");

    // Both vectors have their full size before the first thread starts. Each thread then touches
    // only element k, so nothing moves under another thread and no lock is needed.
    std::vector<std::string> second(ranges.size());
    std::vector<int> results(ranges.size());
    std::vector<std::thread> threads;
    // Counts 2, 1, 0, the reverse of the first set. The test comes before the decrement because k
    // is unsigned and could never be below zero.
    for (size_t k = ranges.size(); k-- > 0;) {
        second[k] = dir.file("b" + std::to_string(k) + ".seg");
        // k is captured by value as it changes with the loop; the rest is captured by reference
        // and lives past the joins. The name given is out1 here too, so both sets are made with
        // the same arguments except for the segment's own path.
        threads.emplace_back([&, k] { results[k] = MakeSegment(second[k], out1, ranges[k], total, "g=4:threads=auto"); });
    }
    for (auto &t : threads) t.join();
    // Read only after all threads have been joined, so every result has been written by then.
    for (int r : results) ASSERT_EQ(r, TORMEL_OK);
    ASSERT_EQ(Join(out1, first), TORMEL_OK) << tormel_last_error();
    ASSERT_EQ(Join(out2, second), TORMEL_OK) << tormel_last_error();
    EXPECT_EQ(tormel_test::ReadWholeFile(out1), tormel_test::ReadWholeFile(out2));
    // The segments are compared as well as the joined files, so a difference can be put down to a
    // particular segment and not only to the join.
    for (size_t k = 0; k < ranges.size(); ++k)
        EXPECT_EQ(tormel_test::ReadWholeFile(first[k]), tormel_test::ReadWholeFile(second[k])) << "segment " << k;
}

// The parameter is the file ending; skipping its first character drops the dot, which leaves
// "mp4", "mkv" and "ts" as test names.
INSTANTIATE_TEST_SUITE_P(Containers, SameBytes, ::testing::Values(".mp4", ".mkv", ".ts"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param + 1); });

// x264 writes its settings into every segment's first picture: the joined
// stream keeps the first segment's only, as one encoder writes it.
TEST(Segments, SettingsMessageOnlyOnce) {
    TempDir dir;
    const std::string out = dir.file("x.mkv");
    // Three segments of one GOP each, so three copies of the message would show if the join passed
    // every segment's through.
    ASSERT_EQ(Join(out, MakeSegments(dir, out, Split(12, 4), 12, "g=4")), TORMEL_OK) << tormel_last_error();
    const std::string bytes = tormel_test::ReadWholeFile(out);
    size_t count = 0;
    // x264 writes this message as plain text, so it can be looked for in the raw bytes. The search
    // covers the whole file, container headers included.
    for (size_t at = bytes.find("x264 - core"); at != std::string::npos; at = bytes.find("x264 - core", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

// A gap in the frame numbers inside a segment stays a gap of the whole.
TEST(Segments, GapKeepsItsTime) {
    TempDir dir;
    const std::string out = dir.file("gap.mkv");
    const std::vector<std::string> s = {dir.file("0.seg"), dir.file("1.seg")};
    // Picture 5 is missing in the middle of the first segment and picture 8 at the very start of
    // the second. The second gap is the harder one: placing the segment by its first written
    // picture or by a count of pictures would move 9 to 15 to earlier times.
    ASSERT_EQ(MakeSegment(s[0], out, {0, 8}, 16, "g=4", kW, kH, {5}), TORMEL_OK) << tormel_last_error();
    ASSERT_EQ(MakeSegment(s[1], out, {8, 16}, 16, "g=4", kW, kH, {8}), TORMEL_OK) << tormel_last_error();
    ASSERT_EQ(Join(out, s), TORMEL_OK) << tormel_last_error();
    const tormel_test::VideoInfo v = tormel_test::ReadVideo(out);
    ASSERT_EQ(v.pictures.size(), 14u);
    std::vector<int64_t> numbers;
    // Turns each time back into a picture number. This works because picture 0 is present, so the
    // first time stands for number 0.
    for (const auto &p : v.pictures) numbers.push_back(av_rescale_q(p.pts - v.pictures[0].pts, v.time_base, {1, 25}));
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15}));
}

// One way to spoil a list of segments and what the join must answer. A case checks one part of the
// message, so a maker appears twice below where both the index and the reason matter.
struct RefusalCase {
    const char *name;
    // Makes the segments into the folder for the whole's file name.
    std::vector<std::string> (*make)(const TempDir &, const std::string &);
    int code;
    const char *message;  // a part of the message
};

std::vector<std::string> OtherSize(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = {D.file("0.seg"), D.file("1.seg")};
    MakeSegment(s[0], N, {0, 4}, 8, "g=4");
    // The range follows on from segment 0 and the options are the same, which leaves the size as
    // the only difference to report.
    MakeSegment(s[1], N, {4, 8}, 8, "g=4", 32, 48);
    return s;
}
std::vector<std::string> OtherEncoder(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = {D.file("0.seg"), D.file("1.seg")};
    MakeSegment(s[0], N, {0, 4}, 8, "g=4");
    // Segment 0 names no codec and gets libx264 for this container, as the expected message shows.
    MakeSegment(s[1], N, {4, 8}, 8, "g=4:codec=mpeg4");
    return s;
}
std::vector<std::string> OtherSettings(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = {D.file("0.seg"), D.file("1.seg"), D.file("2.seg")};
    MakeSegment(s[0], N, {0, 4}, 12, "g=4:crf=20");
    MakeSegment(s[1], N, {4, 8}, 12, "g=4:crf=20");
    // The first two agree, so the join has to get past segment 1 and name index 2.
    MakeSegment(s[2], N, {8, 12}, 12, "g=4:crf=30");
    return s;
}
std::vector<std::string> MissingMiddle(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    // What is left is {0, 4} and {8, 12}. Indices in the messages count the list as given, so the
    // segment starting at picture 8 is now number 1.
    s.erase(s.begin() + 1);
    return s;
}
std::vector<std::string> MissingLast(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    // {0, 4} and {4, 8} follow each other without a gap. Only the total of 12 given when they were
    // opened tells that more should come.
    s.pop_back();
    return s;
}
std::vector<std::string> MissingFirst(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    // The list now begins with {4, 8}, so segment 0 itself is at fault for not starting at picture
    // 0.
    s.erase(s.begin());
    return s;
}
std::vector<std::string> OutOfOrder(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    // Gives {0, 4}, {8, 12}, {4, 8}. Segment 1 starts at picture 8 just as in MissingMiddle, but
    // here the pictures in between come later in the list, and the message must say so.
    std::swap(s[1], s[2]);
    return s;
}
std::vector<std::string> CutShort(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    struct stat st;
    stat(s[1].c_str(), &st);
    // Returns a list either way; ADD_FAILURE marks the test as failed where a truncation did not
    // happen, so the join is not judged on a whole segment.
    if (truncate(s[1].c_str(), st.st_size - 20) != 0) ADD_FAILURE() << "truncate";
    return s;
}
std::vector<std::string> WithoutItsEnd(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(12, 4), 12, "g=4");
    struct stat st;
    stat(s[2].c_str(), &st);
    if (truncate(s[2].c_str(), st.st_size - 9) != 0) ADD_FAILURE() << "truncate";  // the end record
    return s;
}
std::vector<std::string> NotASegment(const TempDir &D, const std::string &N) {
    std::vector<std::string> s = MakeSegments(D, N, Split(8, 4), 8, "g=4");
    // Opening for output empties the finished segment first, and the temporary stream is closed at
    // the end of the statement, so the text is on disk before the join reads it.
    std::ofstream(s[1]) << "not a segment";
    return s;
}
// The whole's name is left unused because each segment must be made for a different one: the
// endings choose matroska for segment 0 and mp4 for segment 1.
std::vector<std::string> OtherContainer(const TempDir &D, const std::string &) {
    std::vector<std::string> s = {D.file("0.seg"), D.file("1.seg")};
    MakeSegment(s[0], D.file("w.mkv"), {0, 4}, 8, "g=4");
    MakeSegment(s[1], D.file("w.mp4"), {4, 8}, 8, "g=4");
    return s;
}

class JoinRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Refused with the segment's index and the difference; no file is left at
// the joined name.
TEST_P(JoinRefusal, NamesTheSegmentAndLeavesNoFile) {
    const RefusalCase c = GetParam();
    TempDir dir;
    const std::string out = dir.file("w.mkv");
    const std::vector<std::string> segments = c.make(dir, out);
    // EXPECT throughout, so that a wrong code still shows what the message was and which files
    // were left.
    EXPECT_EQ(Join(out, segments), c.code);
    EXPECT_NE(std::string(tormel_last_error()).find(c.message), std::string::npos) << tormel_last_error();
    EXPECT_FALSE(Exists(out));
    for (const auto &n : Listing(dir.path())) EXPECT_EQ(n.find(".part-"), std::string::npos) << n;
}

// Segments that are sound but do not fit together give TORMEL_E_UNSUPPORTED; files that are
// damaged or of another kind give TORMEL_E_IO.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefusal,
    ::testing::Values(
        RefusalCase{"OtherSize", OtherSize, TORMEL_E_UNSUPPORTED, "segment 1 ('"},
        RefusalCase{"OtherSizeValue", OtherSize, TORMEL_E_UNSUPPORTED, "size: '32x48' against '64x48'"},
        RefusalCase{"OtherEncoder", OtherEncoder, TORMEL_E_UNSUPPORTED, "encoder: 'mpeg4' against 'libx264'"},
        RefusalCase{"OtherSettings", OtherSettings, TORMEL_E_UNSUPPORTED,
                    "segment 2 ('"},
        RefusalCase{"OtherSettingsValue", OtherSettings, TORMEL_E_UNSUPPORTED,
                    "options: 'g=4:crf=30' against 'g=4:crf=20'"},
        RefusalCase{"OtherContainer", OtherContainer, TORMEL_E_UNSUPPORTED, "container: 'mp4' against 'matroska'"},
        RefusalCase{"MissingMiddle", MissingMiddle, TORMEL_E_UNSUPPORTED,
                    "starts at picture 8, but segment 0 ends before picture 4: a segment is missing"},
        RefusalCase{"MissingFirst", MissingFirst, TORMEL_E_UNSUPPORTED, "segment 0 ('"},
        RefusalCase{"MissingLast", MissingLast, TORMEL_E_UNSUPPORTED, "a segment at the end is missing"},
        RefusalCase{"OutOfOrder", OutOfOrder, TORMEL_E_UNSUPPORTED,
                    "segment 1 ('"},
        RefusalCase{"OutOfOrderWhy", OutOfOrder, TORMEL_E_UNSUPPORTED, "out of order"},
        RefusalCase{"CutShort", CutShort, TORMEL_E_IO, "segment 1 ('"},
        RefusalCase{"CutShortWhy", CutShort, TORMEL_E_IO, "cut short"},
        RefusalCase{"WithoutItsEnd", WithoutItsEnd, TORMEL_E_IO, "segment 2 ('"},
        RefusalCase{"WithoutItsEndWhy", WithoutItsEnd, TORMEL_E_IO, "cut short"},
        RefusalCase{"NotASegment", NotASegment, TORMEL_E_IO, "not a segment file"}),
    [](const ::testing::TestParamInfo<RefusalCase> &i) { return std::string(i.param.name); });

TEST(Segments, RefusesPicturesOutsideItsRange) {
    TempDir dir;
    tormel_recorder *r = nullptr;
    ASSERT_EQ(tormel_open_segment(&r, dir.file("s.seg").c_str(), "w.mkv", kW, kH, 25, 1, 4, 8, 8, "g=4"),
              TORMEL_OK);
    const std::vector<uint8_t> bgr = Picture(0);
    // The range is {4, 8}: 3 lies just before it, and 8 is its end, which no longer belongs.
    EXPECT_EQ(tormel_write(r, bgr.data(), kW * 3, TORMEL_BGR24, kW, kH, 3), TORMEL_E_PICTURE);
    EXPECT_EQ(tormel_write(r, bgr.data(), kW * 3, TORMEL_BGR24, kW, kH, 8), TORMEL_E_PICTURE);
    // A refused picture does not close the recorder: the next write is taken and the finish
    // succeeds, though only one of four pictures was written.
    EXPECT_EQ(tormel_write(r, bgr.data(), kW * 3, TORMEL_BGR24, kW, kH, TORMEL_NEXT_FRAME), TORMEL_OK);
    EXPECT_EQ(tormel_finish(r), TORMEL_OK);
    EXPECT_NE(std::string(tormel_get_notes(r)).find("segment: one encoder of 1 thread"), std::string::npos)
        << tormel_get_notes(r);
    tormel_free(r);
    EXPECT_TRUE(Exists(dir.file("s.seg")));
}

// Released without tormel_finish, a segment is not given its name: it may
// lack pictures it was meant to hold.
TEST(Segments, FreedWithoutFinishLeavesNoFile) {
    TempDir dir;
    tormel_recorder *r = nullptr;
    ASSERT_EQ(tormel_open_segment(&r, dir.file("s.seg").c_str(), "w.mkv", kW, kH, 25, 1, 0, 4, 4, "g=4"), TORMEL_OK);
    const std::vector<uint8_t> bgr = Picture(0);
    EXPECT_EQ(tormel_write(r, bgr.data(), kW * 3, TORMEL_BGR24, kW, kH, 0), TORMEL_OK);
    tormel_free(r);
    // The whole folder is checked, so a leftover under a temporary name would fail the test as
    // well.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
}

TEST(Segments, RefusesARangeOutsideTheWhole) {
    tormel_recorder *r = nullptr;
    // Against a whole of 8 pictures: one range starts before 0, one is empty and one ends a
    // picture too late.
    for (Range bad : {Range{-1, 4}, Range{4, 4}, Range{4, 9}}) {
        EXPECT_EQ(tormel_open_segment(&r, "s.seg", "w.mkv", kW, kH, 25, 1, bad.first, bad.end, 8, ""),
                  TORMEL_E_ARGUMENT);
        EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(tormel_open_segment(&r, nullptr, "w.mkv", kW, kH, 25, 1, 0, 4, 8, ""), TORMEL_E_ARGUMENT);
    EXPECT_EQ(tormel_join("w.mkv", nullptr, 1), TORMEL_E_ARGUMENT);
    const char *none[1] = {nullptr};
    EXPECT_EQ(tormel_join("w.mkv", none, 0), TORMEL_E_ARGUMENT);
}

// What a segment cannot carry to the join is refused at its open, not lost
// there: a sound track and the host's own times.
TEST(Segments, RefusesWhatTheJoinWouldLose) {
    for (const char *options : {"audio_rate=48000", "time_base=1/1000"}) {
        tormel_recorder *r = nullptr;
        EXPECT_EQ(tormel_open_segment(&r, "s.seg", "w.mkv", kW, kH, 25, 1, 0, 4, 8, options), TORMEL_E_OPTION)
            << options;
        EXPECT_EQ(r, nullptr);
        EXPECT_NE(std::string(tormel_last_error()).find("segment"), std::string::npos) << tormel_last_error();
    }
}

// A segment that cannot be written leaves nothing that looks complete: its
// folder gone while it is written, the finish fails and no file is there.
TEST(Segments, UnwritableSegmentLeavesNoFile) {
    TempDir dir;
    const std::string folder = dir.file("gone");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/s.seg";
    // The folder "nowhere" is never made, so this is the case of a path that cannot be written
    // from the start. The rest of the test takes the folder away later.
    EXPECT_EQ(MakeSegment(dir.file("nowhere/s.seg"), "w.mkv", {0, 4}, 4, "g=4"), TORMEL_E_IO);
    EXPECT_NE(std::string(tormel_last_error()).find("the segment '"), std::string::npos) << tormel_last_error();

    tormel_recorder *r = nullptr;
    ASSERT_EQ(tormel_open_segment(&r, path.c_str(), "w.mkv", kW, kH, 25, 1, 0, 4, 4, "g=4"), TORMEL_OK);
    const std::vector<uint8_t> bgr = Picture(0);
    EXPECT_EQ(tormel_write(r, bgr.data(), kW * 3, TORMEL_BGR24, kW, kH, 0), TORMEL_OK);
    // rmdir needs an empty folder. The recorder may still hold a file open here; POSIX lets its
    // name be removed all the same, so the failure shows up at the finish.
    for (const auto &n : Listing(folder)) std::remove((folder + "/" + n).c_str());
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_EQ(tormel_finish(r), TORMEL_E_IO);
    tormel_free(r);
    EXPECT_FALSE(Exists(path));
}

}  // namespace
