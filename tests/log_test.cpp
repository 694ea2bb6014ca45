// Where the log goes. The recorder interface's recordings print nothing on
// standard error and hand their messages, with their levels, to the
// callback of tormel_set_log; a host's own FFmpeg objects keep the host's
// output and level while recordings run beside them; the five FF functions
// print the output's description as FFmpeg prints it. The log's setting is
// the process's: each test runs in a process of its own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ffmpeg_ptr.h"
#include "log_router.h"
#include "recording.h"
#include "recording_helpers.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "tormel/writer.hpp"
#include "video_reader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using tormel_test::TempDir;

// What the process writes on standard error while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string &File) : file_(File) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Stop(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture; what was written.
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string file_;
    int saved_ = -1;
};

// The lines a tormel_set_log callback received, from any thread.
struct Lines {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> got;

    static void Add(void *User, int Level, const char *Line) {
        Lines *l = static_cast<Lines *>(User);
        std::lock_guard<std::mutex> hold(l->lock);
        l->got.emplace_back(Level, Line);
    }
    // Lines holding Text (at Level when it is not -1).
    int Count(const std::string &Text, int Level = -1) {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto &g : got)
            if (g.second.find(Text) != std::string::npos && (Level == -1 || g.first == Level)) ++n;
        return n;
    }
    int MostVerbose() {
        std::lock_guard<std::mutex> hold(lock);
        int most = TORMEL_LOG_QUIET;
        for (const auto &g : got) most = std::max(most, g.first);
        return most;
    }
    // The distinct "[name @ 0x...]" prefixes of the lines holding Name.
    std::set<std::string> Objects(const std::string &Name) {
        std::lock_guard<std::mutex> hold(lock);
        std::set<std::string> seen;
        for (const auto &g : got)
            if (g.second.rfind("[" + Name + " @ ", 0) == 0) seen.insert(g.second.substr(0, g.second.find(']')));
        return seen;
    }
};

// Records Count moving pictures of W x H into Path through the recorder
// interface; true when every step succeeded.
bool Record(const std::string &Path, const char *Options, int Count = 40, int W = 320, int H = 240) {
    tormel_recorder *r = nullptr;
    if (tormel_open(&r, Path.c_str(), W, H, 25, 1, Options) != TORMEL_OK) {
        ADD_FAILURE() << Path << " " << (Options ? Options : "") << ": " << tormel_last_error();
        return false;
    }
    std::vector<uint8_t> rgb(W * H * 3);
    bool ok = true;
    for (int n = 0; n < Count && ok; ++n) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(y * W + x) * 3 + c] =
                        static_cast<uint8_t>(128 + 90 * std::sin((x + 3 * n) / (7.0 + c)) * std::cos(y / 9.0));
        ok = tormel_write(r, rgb.data(), W * 3, TORMEL_RGB24, W, H, TORMEL_NEXT_FRAME) == TORMEL_OK;
    }
    ok = tormel_finish(r) == TORMEL_OK && ok;
    tormel_free(r);
    return ok;
}

int Pictures(const std::string &Path) {
    return static_cast<int>(tormel_test::ReadVideo(Path, false).pictures.size());
}

// An MPEG-4 file with garbage over its middle third, on which FFmpeg's
// decoder reports damage ("[mpeg4 @ ...] ac-tex damaged", "Error at MB").
std::string DamagedFile(const TempDir &Dir) {
    const std::string path = Dir.file("damaged.avi");
    EXPECT_TRUE(Record(path, "codec=mpeg4", 50));
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const char garbage[] = "\xff\x00\x13\x77\xa5\x5a\x00\x01";
    for (size_t i = bytes.size() / 3; i + 8 < 2 * bytes.size() / 3; i += 97) bytes.replace(i, 8, garbage, 8);
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Every kind of object a recording makes says nothing: the container and
// its file, one encoder and parallel ones (x264's threads), libavcodec's
// own threads, the colour conversion's scaling and its threads (whose
// scalers warn of MJPEG's full-range formats).
TEST(Log, RecordingsPrintNothingByDefault) {
    const struct {
        const char *file, *options;
        int width, height;
    } cases[] = {
        {"default.mp4", nullptr, 320, 240},
        {"parallel.mp4", "codec=libx264:encoders=3", 320, 240},
        {"one.mkv", "codec=libx264:encoders=1:threads=4", 320, 240},
        {"mpeg4.avi", "codec=mpeg4:threads=4", 320, 240},
        {"raw.avi", "codec=rawvideo", 320, 240},
        {"scaled.mp4", "size=160x120", 320, 240},
        {"vp8.webm", "codec=libvpx:deadline=realtime", 320, 240},
        {"bands.avi", "codec=mjpeg", 1920, 1080},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        StderrCapture err(dir.file("stderr.txt"));
        ASSERT_TRUE(Record(dir.file(c.file), c.options, 20, c.width, c.height));
        EXPECT_EQ(err.Stop(), "");
        EXPECT_EQ(Pictures(dir.file(c.file)), 20);
    }
}

// A log object whose parent holds the messages (as swscale's slice contexts
// and others have).
struct Child {
    const AVClass *av_class;
    void *parent;
};
AVClass ChildClassMade() {
    AVClass c{};
    c.class_name = "child";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.parent_log_context_offset = offsetof(Child, parent);
    return c;
}
const AVClass ChildClass = ChildClassMade();

// Messages about a recording's encoder are the recording's from whichever
// thread they come (as x264's and libavcodec's threads send them), and so
// are those of an object whose log parent it is; a host's own encoder
// context, and a child of it, stay the host's.
TEST(Log, TheEncodersMessagesAreTheRecordingsFromAnyThread) {
    TempDir dir;
    for (const char *options : {"codec=libx264:encoders=1", "codec=libx264:encoders=3", "codec=mpeg4"}) {
        SCOPED_TRACE(options);
        tormel::RecorderRequest request;
        request.path = dir.file("out.mp4");
        request.width = 320;
        request.height = 240;
        request.rate = {25, 1};
        request.options = options;
        std::unique_ptr<tormel::Recorder> recorder;
        {
            const tormel::LogScope scope;  // as the recorder interface opens it
            recorder = tormel::Recorder::Open(request);
        }
        tormel::CodecContextPtr host(avcodec_alloc_context3(avcodec_find_encoder_by_name("mpeg4")));
        ASSERT_TRUE(host);
        void *ours = const_cast<AVCodecContext *>(recorder->codec_context());
        Child child_of_ours = {&ChildClass, ours}, child_of_host = {&ChildClass, host.get()};
        Child orphan = {&ChildClass, nullptr};

        Lines lines;
        ASSERT_EQ(tormel_set_log(TORMEL_LOG_INFO, Lines::Add, &lines), TORMEL_OK);
        StderrCapture err(dir.file("stderr.txt"));
        std::thread([&] {
            av_log(ours, AV_LOG_WARNING, "the encoder's %s\n", "word");
            av_log(&child_of_ours, AV_LOG_INFO, "the encoder's child's word\n");
            av_log(host.get(), AV_LOG_WARNING, "the host's word\n");
            av_log(&child_of_host, AV_LOG_WARNING, "the host's child's word\n");
            av_log(&orphan, AV_LOG_WARNING, "an orphan's word\n");
            av_log(nullptr, AV_LOG_WARNING, "nobody's word\n");
        }).join();
        const std::string text = err.Stop();
        ASSERT_EQ(tormel_set_log(TORMEL_LOG_QUIET, nullptr, nullptr), TORMEL_OK);
        {
            const tormel::LogScope scope;
            recorder.reset();
        }

        EXPECT_EQ(lines.Count("] the encoder's word", TORMEL_LOG_WARNING), 1);
        EXPECT_EQ(lines.Count("[child @ 0x", TORMEL_LOG_INFO), 1);
        EXPECT_EQ(lines.Count("the encoder's child's word"), 1);
        EXPECT_EQ(lines.Count("host"), 0);
        EXPECT_EQ(lines.Count("orphan"), 0);
        EXPECT_EQ(lines.Count("nobody"), 0);
        for (const char *word : {"] the host's word", "] the host's child's word", "] an orphan's word", "nobody's word"})
            EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
        EXPECT_EQ(text.find("encoder's"), std::string::npos) << text;
    }
}

// The callback receives the lines of the recordings at their levels, up to
// the level set, and whatever level the host set for FFmpeg's own output.
TEST(Log, CallbackReceivesTheRecordingsLinesAtTheirLevels) {
    const struct {
        int level, host_level;
        bool info, debug;  // x264's banner and the output's description at INFO; x264's lines at DEBUG
    } cases[] = {
        {TORMEL_LOG_QUIET, AV_LOG_INFO, false, false},
        {TORMEL_LOG_WARNING, AV_LOG_DEBUG, false, false},
        {TORMEL_LOG_INFO, AV_LOG_INFO, true, false},
        {TORMEL_LOG_INFO, AV_LOG_QUIET, true, false},
        {TORMEL_LOG_DEBUG, AV_LOG_QUIET, true, true},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", host's level " + std::to_string(c.host_level));
        Lines lines;
        av_log_set_level(c.host_level);
        ASSERT_EQ(tormel_set_log(c.level, Lines::Add, &lines), TORMEL_OK);
        StderrCapture err(dir.file("stderr.txt"));
        ASSERT_TRUE(Record(dir.file("out.mp4"), "codec=libx264:encoders=3"));
        ASSERT_EQ(tormel_set_log(TORMEL_LOG_QUIET, nullptr, nullptr), TORMEL_OK);
        EXPECT_EQ(err.Stop(), "");
        EXPECT_EQ(Pictures(dir.file("out.mp4")), 40);

        EXPECT_LE(lines.MostVerbose(), c.level);
        EXPECT_EQ(lines.Count("] using cpu capabilities", TORMEL_LOG_INFO) > 0, c.info);
        EXPECT_EQ(lines.Count("Output #0, mp4, to '", TORMEL_LOG_INFO), c.info ? 1 : 0);
        EXPECT_EQ(lines.Count("] kb/s:", TORMEL_LOG_INFO) > 0, c.info);
        EXPECT_EQ(lines.Count("", TORMEL_LOG_DEBUG) > 0, c.debug);
        // Each of the three parallel encoders, speaking from its threads.
        if (c.info) {
            EXPECT_GE(lines.Objects("libx264").size(), 3u);
        }
        EXPECT_EQ(lines.Count("\n"), 0) << "lines come without their newline";
    }
    av_log_set_level(AV_LOG_INFO);
}

// Without a callback the lines go to standard error, whatever the host's
// level for FFmpeg's own output.
TEST(Log, LinesWithoutACallbackGoToStandardError) {
    TempDir dir;
    av_log_set_level(AV_LOG_QUIET);  // FFmpeg's own output: none
    ASSERT_EQ(tormel_set_log(TORMEL_LOG_INFO, nullptr, nullptr), TORMEL_OK);
    StderrCapture err(dir.file("stderr.txt"));
    ASSERT_TRUE(Record(dir.file("out.mkv"), "codec=libx264:encoders=1"));
    const std::string text = err.Stop();
    EXPECT_NE(text.find("[libx264 @ 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Output #0, matroska, to '"), std::string::npos) << text;
    EXPECT_EQ(text.find("[libx264 @ 0x", text.find("kb/s:")), std::string::npos) << "nothing after the statistics";
}

TEST(Log, LevelsOutOfRangeAreRefused) {
    Lines lines;
    for (int level : {TORMEL_LOG_QUIET - 1, TORMEL_LOG_TRACE + 1, -1000, 1000}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(tormel_set_log(level, Lines::Add, &lines), TORMEL_E_ARGUMENT);
        EXPECT_NE(std::string(tormel_last_error()).find(std::to_string(level)), std::string::npos);
    }
    // Nothing changed: still quiet.
    TempDir dir;
    StderrCapture err(dir.file("stderr.txt"));
    ASSERT_TRUE(Record(dir.file("out.mp4"), nullptr));
    EXPECT_EQ(err.Stop(), "");
    EXPECT_EQ(lines.Count(""), 0);
}

// A host decoding a damaged file while recordings run on other threads
// sees its decoder's complaints on its standard error, at the level it set,
// and none of the recordings' lines there; the recordings' callback gets
// none of the host's.
TEST(Log, HostsOwnDecoderKeepsItsOutputBesideRecordings) {
    const struct {
        int host_level;
        bool shown;
    } cases[] = {{AV_LOG_INFO, true}, {AV_LOG_ERROR, true}, {AV_LOG_QUIET, false}};
    TempDir dir;
    const std::string damaged = DamagedFile(dir);
    for (const auto &c : cases) {
        SCOPED_TRACE("host's level " + std::to_string(c.host_level));
        av_log_set_level(c.host_level);
        Lines lines;
        ASSERT_EQ(tormel_set_log(TORMEL_LOG_INFO, Lines::Add, &lines), TORMEL_OK);
        StderrCapture err(dir.file("stderr.txt"));
        std::vector<std::thread> recordings;
        for (int i = 0; i < 2; ++i)
            recordings.emplace_back([&dir, i] {
                EXPECT_TRUE(Record(dir.file("beside" + std::to_string(i) + ".mp4"), "codec=libx264:encoders=2", 60));
            });
        for (int i = 0; i < 3; ++i) tormel_test::ReadVideo(damaged, false);
        for (std::thread &t : recordings) t.join();
        ASSERT_EQ(tormel_set_log(TORMEL_LOG_QUIET, nullptr, nullptr), TORMEL_OK);
        const std::string text = err.Stop();
        av_log_set_level(AV_LOG_INFO);

        EXPECT_EQ(text.find("[mpeg4 @ 0x") != std::string::npos, c.shown) << text;
        EXPECT_EQ(text.find("libx264"), std::string::npos) << text;
        EXPECT_EQ(text.find("Output #0"), std::string::npos) << text;
        EXPECT_EQ(lines.Count("mpeg4"), 0);
        EXPECT_EQ(lines.Count("damaged"), 0);
        EXPECT_GE(lines.Objects("libx264").size(), 4u);
        EXPECT_EQ(lines.Count("Output #0, mp4, to '"), 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Pictures(dir.file("beside" + std::to_string(i) + ".mp4")), 60);
    }
}

// The C++ Writer's sink gets the lines; a refused level keeps it, a new
// setting releases it.
TEST(Log, WritersSinkGetsTheLinesUntilReplaced) {
    TempDir dir;
    auto lines = std::make_shared<Lines>();
    const auto record = [&dir](const std::string &Name) {
        tormel::Writer video(dir.file(Name), 320, 240, tormel::Rate{25, 1}, "codec=libx264:encoders=1");
        std::vector<uint8_t> grey(320 * 240, 0);
        for (int n = 0; n < 10; ++n) {
            std::fill(grey.begin(), grey.end(), static_cast<uint8_t>(20 * n));
            video.write(grey.data(), 320, TORMEL_GRAY8);
        }
        video.finish();
        EXPECT_EQ(Pictures(dir.file(Name)), 10);
    };
    tormel::setLog(TORMEL_LOG_INFO, [lines](int Level, const char *Line) { Lines::Add(lines.get(), Level, Line); });
    EXPECT_EQ(lines.use_count(), 2);
    StderrCapture err(dir.file("stderr.txt"));
    record("first.mp4");
    EXPECT_GT(lines->Count("[libx264 @ 0x", TORMEL_LOG_INFO), 0);
    EXPECT_EQ(lines->Count("Output #0, mp4, to '" + dir.file("first.mp4") + "'", TORMEL_LOG_INFO), 1);

    EXPECT_THROW(tormel::setLog(TORMEL_LOG_TRACE + 1), tormel::Error);
    record("second.mp4");
    EXPECT_EQ(lines->Count("Output #0, mp4, to '" + dir.file("second.mp4") + "'"), 1);

    tormel::setLog(TORMEL_LOG_QUIET);
    EXPECT_EQ(lines.use_count(), 1) << "the sink before is released";
    record("third.mp4");
    EXPECT_EQ(lines->Count("third.mp4"), 0);
    EXPECT_EQ(err.Stop(), "");
}

// The five FF functions are not the recorder interface: their recording
// prints the output's description on standard error, as FFmpeg does.
TEST(Log, FiveFunctionsPrintTheOutputDescription) {
    TempDir dir;
    Lines lines;
    ASSERT_EQ(tormel_set_log(TORMEL_LOG_INFO, Lines::Add, &lines), TORMEL_OK);
    StderrCapture err(dir.file("stderr.txt"));
    ASSERT_TRUE(tormel_test::Open(dir.file("five.mp4"), 240, 320, 25, true));
    EXPECT_EQ(tormel_test::AddPictures(10, 320, 240), 10);
    FFWriteFile();
    const std::string text = err.Stop();
    EXPECT_NE(text.find("Output #0, mp4, to '" + dir.file("five.mp4") + "':"), std::string::npos) << text;
    EXPECT_NE(text.find("Stream #0:0"), std::string::npos) << text;
    EXPECT_NE(text.find("[libx264 @ 0x"), std::string::npos) << text;
    EXPECT_EQ(lines.Count(""), 0);
    EXPECT_EQ(Pictures(dir.file("five.mp4")), 10);
}

}  // namespace
