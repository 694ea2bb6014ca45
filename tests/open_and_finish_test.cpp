// Opening and finishing a file: arguments, names, containers, rates, failures.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "recording_helpers.h"
#include "in_folder.h"
#include "file_contents.h"
#include "nothing_open_test.h"
#include "temp_dir.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace tormel_test;

using OpenAndFinish = NothingOpenTest;

TEST_F(OpenAndFinish, VersionIs700InEveryState) {
    EXPECT_EQ(FFVersion(), 700);
    ASSERT_TRUE(Open(dir_.file("a.avi"), 16, 16, 25, false));
    EXPECT_EQ(FFVersion(), 700);
    EXPECT_FALSE(Open(dir_.file("..avi"), 16, 16, 25, false));
    EXPECT_EQ(FFVersion(), 700);
}

TEST_F(OpenAndFinish, RefusedArgumentsLeaveAnOpenRecordingUsable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char *why;
        int32_t height, width;
        double rate;
    } rows[] = {
        {"odd height", 481, 640, 25},      {"odd width", 480, 641, 25},       {"zero height", 0, 640, 25},
        {"zero width", 480, 0, 25},        {"negative height", -2, 640, 25},  {"negative width", 480, -2, 25},
        {"rate 0", 480, 640, 0.0},         {"negative rate", 480, 640, -25},  {"NaN rate", 480, 640, std::nan("")},
        {"+inf rate", 480, 640, inf},      {"-inf rate", 480, 640, -inf},
    };
    const std::string kept = dir_.file("kept.mp4");
    ASSERT_TRUE(Open(kept, 32, 32, 25, true));
    ASSERT_EQ(AddPictures(1, 32, 32), 1);
    int n = 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(Open(dir_.file("new.mp4"), r.height, r.width, r.rate, true));
        EXPECT_FALSE(FileExists(dir_.file("new.mp4")));
        EXPECT_EQ(AddPictures(1, 32, 32, n++), 1);  // the first recording goes on
    }
    // Names that cannot be a file are refused the same way.
    EXPECT_FALSE(FFwFileName(nullptr, 32, 32, 25, true));
    const char16_t unpaired[] = {u'x', 0xD800, u'.', u'm', u'p', u'4', 0};
    EXPECT_FALSE(FFwFileName(unpaired, 32, 32, 25, true));
    EXPECT_EQ(AddPictures(1, 32, 32, n++), 1);

    FFWriteFile();
    VideoInfo info = ReadVideo(kept, false);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.pictures.size(), static_cast<size_t>(n));
}

TEST_F(OpenAndFinish, NameCheck) {
    struct Row {
        const char *name;
        bool accepted;
    } rows[] = {
        {"..avi", false},  {"..", false},         {"sub/..mp4", false},
        {".mp4", true},    {"a..avi", true},       {"...", true},
        // Backslash and colon are ordinary characters in a Linux file name.
        {"a\\..avi", true}, {"x:..avi", true},
    };
    ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(Open(dir_.file("before.avi"), 16, 16, 25, false));
        EXPECT_EQ(Open(dir_.file(r.name), 16, 16, 25, false), r.accepted);
        if (!r.accepted) {
            // A refused name still released (and finished) the earlier recording.
            EXPECT_TRUE(AllHandlesNull());
        } else {
            FFWriteFile();
            EXPECT_EQ(ReadVideo(dir_.file(r.name)).container, "avi");
        }
        EXPECT_TRUE(ReadVideo(dir_.file("before.avi")).opened);
    }
}

TEST_F(OpenAndFinish, ContainerAndEncoderChoice) {
    struct Row {
        const char *name;
        bool compressed;
        const char *container, *codec;
    } rows[] = {
        {"a.avi", true, "avi", "mpeg4"},
        {"a.mpg", true, "mpeg", "mpeg1video"},
        {"a.mkv", true, "matroska,webm", "h264"},
        {"a.mp4", true, "mov,mp4,m4a,3gp,3g2,mj2", "h264"},
        {"a.qqq", true, "mpeg", "mpeg1video"},      // unknown extension: MPEG program stream
        {"noextension", true, "mpeg", "mpeg1video"},
        {"raw.mp4", false, "avi", "rawvideo"},      // uncompressed: AVI under exactly this name
        {"raw.avi", false, "avi", "rawvideo"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(Open(dir_.file(r.name), 48, 64, 25, r.compressed));
        EXPECT_EQ(AddPictures(3, 64, 48), 3);
        FFWriteFile();
        VideoInfo info = ReadVideo(dir_.file(r.name), false);
        EXPECT_EQ(info.container, r.container);
        EXPECT_EQ(info.codec, r.codec);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        EXPECT_EQ(info.pictures.size(), 3u);
    }
}

TEST_F(OpenAndFinish, FinishingRightAfterOpeningGivesAFileWithoutPictures) {
    ASSERT_TRUE(Open(dir_.file("empty.avi"), 16, 16, 25, false));
    FFWriteFile();
    EXPECT_TRUE(AllHandlesNull());
    VideoInfo avi = ReadVideo(dir_.file("empty.avi"));
    EXPECT_TRUE(avi.opened);  // header and index readable
    EXPECT_EQ(avi.codec, "rawvideo");
    EXPECT_EQ(avi.packets, 0);

    // MP4 keeps no track without samples, but the file is complete.
    ASSERT_TRUE(Open(dir_.file("empty.mp4"), 16, 16, 25, true));
    FFWriteFile();
    VideoInfo mp4 = ReadVideo(dir_.file("empty.mp4"));
    EXPECT_EQ(mp4.container, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(mp4.streams, 0);

    FFWriteFile();  // again, with nothing open: nothing happens
    EXPECT_TRUE(AllHandlesNull());
}

TEST_F(OpenAndFinish, RateFitting) {
    struct Row {
        const char *name;
        double rate;
        AVRational time_base;  // the encoder's
    } rows[] = {
        {"list.mpg", 29.97, {1001, 30000}},  // MPEG-1 accepts only its list of rates
        {"list2.mpg", 25.0, {1, 25}},
        {"list3.mpg", 59.0, {1001, 60000}},
        {"free.avi", 29.97, {100, 2997}},  // MPEG-4 part 2 takes any rate
        {"free.mp4", 23.976, {125, 2997}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(Open(dir_.file(r.name), 16, 16, r.rate, true));
        EXPECT_EQ(av_cmp_q(tormel::ProcessRecorder()->codec_context()->time_base, r.time_base), 0)
            << tormel::ProcessRecorder()->codec_context()->time_base.num << "/" << tormel::ProcessRecorder()->codec_context()->time_base.den;
        EXPECT_EQ(AddPictures(3, 16, 16), 3);
        FFWriteFile();
        // The file's rate as every reader sees it: the average rate (which
        // needs three pictures in an MPEG program stream), and the first
        // two pictures one encoder tick apart. (The guessed r_frame_rate is
        // not asserted: for MPEG-1 in a program stream FFmpeg 7.1's reader
        // reports twice the rate, 5.1's the rate itself.)
        VideoInfo info = ReadVideo(dir_.file(r.name), false);
        EXPECT_EQ(av_cmp_q(info.avg_frame_rate, av_inv_q(r.time_base)), 0)
            << info.avg_frame_rate.num << "/" << info.avg_frame_rate.den;
        ASSERT_EQ(info.pictures.size(), 3u);
        EXPECT_EQ(av_rescale_q(info.pictures[1].pts - info.pictures[0].pts, info.time_base, r.time_base), 1);
    }
    // AVI stores the encoder's time base as it is.
    VideoInfo avi = ReadVideo(dir_.file("free.avi"), false);
    EXPECT_EQ(av_cmp_q(avi.time_base, AVRational{100, 2997}), 0);

    // A positive rate that becomes 0/1 leaves no time base: the encoder refuses it.
    EXPECT_FALSE(Open(dir_.file("tiny.avi"), 16, 16, 0.0000005, true));
    EXPECT_TRUE(AllHandlesNull());
    // With a list of rates the fitting of 1/333334 overflows: refused as well.
    EXPECT_FALSE(Open(dir_.file("tiny.mpg"), 16, 16, 0.000002, true));
    EXPECT_TRUE(AllHandlesNull());
}

TEST_F(OpenAndFinish, H264EncoderGetsTheForcedOptions) {
    ASSERT_TRUE(Open(dir_.file("x.mp4"), 32, 32, 25, true));
    void *priv = tormel::ProcessRecorder()->codec_context()->priv_data;
    uint8_t *preset = nullptr;
    double crf = 0;
    ASSERT_GE(av_opt_get(priv, "preset", 0, &preset), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(preset), "slow");
    av_free(preset);
    ASSERT_GE(av_opt_get_double(priv, "crf", 0, &crf), 0);
    EXPECT_EQ(crf, 16.0);
    EXPECT_EQ(tormel::ProcessRecorder()->codec_context()->gop_size, 12);

    // The encoder writes its settings into the stream: check what it really
    // used (slow: 5 reference pictures, subme 8, trellis 2).
    EXPECT_EQ(AddPictures(2, 32, 32), 2);
    FFWriteFile();
    const std::string bytes = ReadWholeFile(dir_.file("x.mp4"));
    for (const char *setting : {"crf=16.0", "scenecut=40", "keyint=12", "ref=5", "subme=8", "trellis=2"})
        EXPECT_NE(bytes.find(setting), std::string::npos) << setting;
}

TEST_F(OpenAndFinish, EncoderThatRefusesTheSizeLeavesNothingOpen) {
    ASSERT_TRUE(Open(dir_.file("first.mp4"), 32, 32, 25, true));
    EXPECT_EQ(AddPictures(2, 32, 32), 2);
    EXPECT_FALSE(Open(dir_.file("x.h261"), 240, 320, 25, true));  // H.261 takes only CIF and QCIF
    EXPECT_TRUE(AllHandlesNull());
    EXPECT_FALSE(FileExists(dir_.file("x.h261")));
    EXPECT_EQ(ReadVideo(dir_.file("first.mp4"), false).pictures.size(), 2u);  // finished first
}

TEST_F(OpenAndFinish, HeaderRefusedAfterTheFileWasCreated) {
    // The GXF muxer accepts only PAL and NTSC sizes, which it checks when writing the header.
    EXPECT_FALSE(Open(dir_.file("x.gxf"), 240, 320, 25, true));
    EXPECT_TRUE(FileExists(dir_.file("x.gxf")));
    EXPECT_TRUE(AllHandlesNull());
}

TEST_F(OpenAndFinish, MissingFolderFails) {
    EXPECT_FALSE(Open(dir_.file("missing/x.mp4"), 16, 16, 25, true));
    EXPECT_TRUE(AllHandlesNull());
}

TEST_F(OpenAndFinish, SecondOpenFinishesTheFirstFile) {
    ASSERT_TRUE(Open(dir_.file("one.mp4"), 32, 32, 25, true));
    EXPECT_EQ(AddPictures(30, 32, 32), 30);  // more than the encoder holds back
    ASSERT_TRUE(Open(dir_.file("two.mp4"), 32, 32, 25, true));
    EXPECT_EQ(AddPictures(5, 32, 32), 5);
    FFWriteFile();
    EXPECT_EQ(ReadVideo(dir_.file("one.mp4"), false).pictures.size(), 30u);
    EXPECT_EQ(ReadVideo(dir_.file("two.mp4"), false).pictures.size(), 5u);
}

TEST_F(OpenAndFinish, OnlyLocalFilesAreOpened) {
    // A listener that must never see a connection.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::string tcp = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.mp4";

    std::ofstream(dir_.file("a.mp4")) << "first";
    std::ofstream(dir_.file("b.mp4")) << "second";
    InFolder(dir_.path(), [&] {
        EXPECT_FALSE(Open(tcp, 16, 16, 25, true));  // no folder "tcp:" here
        EXPECT_FALSE(Open("tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", 16, 16, 25, false));
        // Names that other protocols would take are plain file names here.
        for (const char *name : {"pipe:1", "concat:a.mp4|b.mp4", "file:c.avi"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(Open(name, 16, 16, 25, true));
            EXPECT_EQ(AddPictures(2, 16, 16), 2);
            FFWriteFile();
            EXPECT_EQ(ReadVideo(dir_.file(name), false).pictures.size(), 2u);
        }
    });
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    close(listener);
    EXPECT_EQ(ReadWholeFile(dir_.file("a.mp4")), "first");
    EXPECT_EQ(ReadWholeFile(dir_.file("b.mp4")), "second");
}

TEST_F(OpenAndFinish, ReleaseIsIdempotent) {
    tormel::WriteFile();
    tormel::WriteFile();
    EXPECT_TRUE(AllHandlesNull());
    ASSERT_TRUE(Open(dir_.file("a.avi"), 16, 16, 25, false));
    EXPECT_FALSE(AllHandlesNull());
    FFWriteFile();
    EXPECT_TRUE(AllHandlesNull());
    ASSERT_TRUE(Open(dir_.file("b.avi"), 16, 16, 25, false));  // starts from scratch
}
