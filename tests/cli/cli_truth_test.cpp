// What the command says about the file it wrote, on success and on
// failure, and the signals that end a run: every claim checked against the
// file read back.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "cli_fixture.h"

extern "C" {
#include <libavutil/rational.h>
}

using namespace tormel_cli_test;

namespace {

// Noise compresses badly: a few pictures fill a small file system.
Painter Noise(unsigned Seed) {
    return [Seed](int x, int y) {
        unsigned v = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u) ^ (Seed * 97u);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    };
}

// The first number after Prefix in Text, -1 when Prefix is not there.
long NumberAfter(const std::string &Text, const std::string &Prefix) {
    const size_t at = Text.find(Prefix);
    return at == std::string::npos ? -1 : std::strtol(Text.c_str() + at + Prefix.size(), nullptr, 10);
}

TEST_F(CliTest, SummaryGivesThePicturesDurationAndRateOfTheFileAsWritten) {
    const struct {
        std::vector<std::string> args;
        std::string output, shows;
        AVRational rate;
        size_t pictures;
        int width = 96, height = 64;
    } cases[] = {
        // MPEG-1 has a fixed list of rates: 20 becomes 24000/1001.
        {{"--fps", "20", "--seconds", "2"}, "x.mpg", "40 pictures, 1.67 s, mpeg/mpeg1video, ", {24000, 1001}, 40},
        // At this size the last packet comes without a presentation time.
        {{"--fps", "20", "--seconds", "2", "--size", "160x120"}, "y.mpg", "40 pictures, 1.67 s, mpeg/mpeg1video, ",
         {24000, 1001}, 40, 160, 120},
        {{"--fps", "20", "--seconds", "2"}, "x.mkv", "40 pictures, 2.00 s, matroska/h264, ", {20, 1}, 40},
        {{"--fps", "30000/1001", "--seconds", "1"}, "x.mp4", "30 pictures, 1.00 s, mp4/h264, ", {30000, 1001}, 30},
        {{"--fps", "10", "--seconds", "1.5", "--raw"}, "x.avi", "15 pictures, 1.50 s, avi/rawvideo, ", {10, 1}, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"demo", c.output, "--size", "96x64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(1, LinesWith(r.out, c.output + ": " + c.shows)) << r.out;
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.5g pictures/s, ", av_q2d(c.rate));
        EXPECT_EQ(1, LinesWith(r.out, rate)) << r.out;
        const VideoInfo v = Video(c.output, c.pictures, c.width, c.height);
        EXPECT_EQ(0, av_cmp_q(v.avg_frame_rate, c.rate)) << v.avg_frame_rate.num << "/" << v.avg_frame_rate.den;
    }
}

// A file that holds fewer pictures than were recorded gets a warning that
// says so, and the summary counts what it holds: a still image keeps the
// last picture only. A name the image demuxers would take for a numbered
// sequence is the one file written, and read back as that file.
TEST_F(CliTest, FewerPicturesInTheFileThanRecordedAreWarnedOf) {
    for (const std::string name : {"still.png", "still%03d.png"}) {
        SCOPED_TRACE(name);
        const RunResult r = Run({"demo", name, "--size", "96x64", "--fps", "25", "--seconds", "0.2"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(1, LinesWith(r.out, name + ": 1 picture, ")) << r.out;
        EXPECT_EQ(1, LinesWith(r.err, "warning: '" + name + "' holds 1 picture of the 5 recorded")) << r.err;
        // Read under a plain name: the reader here takes "%03d" for a sequence.
        ASSERT_EQ(0, std::rename(At(name).c_str(), At("read.png").c_str()));
        Video("read.png", 1, 96, 64);
    }
}

// A file system of 512 kB (a tmpfs mounted in a user namespace of its own)
// or a file size limit of 600 blocks: the message names the cause, and what it
// says the file holds is what it holds.
TEST_F(CliTest, FailedWritesNameTheCauseAndWhatTheFileReallyHolds) {
    const RunResult probe = Run({}, RunSetup{false, "", false, false, {"unshare", "-rm"}});
    const bool namespaces = probe.status == 2;  // the command ran, without arguments
    Folder("noise");
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "noise/n%02d.png", i);
        Image(name, 320, 240, Noise(static_cast<unsigned>(i)));
    }
    Folder("small");
    const std::string mount = "mount -t tmpfs -o size=512k tmpfs small && exec \"$0\" \"$@\"";
    const std::string limit = "ulimit -f 200 && exec \"$0\" \"$@\"";
    const struct {
        const char *output;
        bool full;  // the full file system, else the size limit
        const char *cause;  // the library's reason, with what the command adds to it
    } cases[] = {
        {"small/full.mp4", true, "No space left on device"},
        {"small/full.mkv", true, "No space left on device"},
        {"small/full.avi", true, "No space left on device"},
        {"limit.mkv", false, "File too large; the file reached this process's file size limit (ulimit -f"},
        {"limit.mp4", false, "File too large; the file reached this process's file size limit (ulimit -f"},
        {"limit.avi", false, "File too large; the file reached this process's file size limit (ulimit -f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        if (c.full && !namespaces) {
            std::printf("no user namespaces here: %s left out\n", c.output);
            continue;
        }
        RunSetup setup;
        setup.wrapper = c.full ? std::vector<std::string>{"unshare", "-rm", "sh", "-c", mount}
                               : std::vector<std::string>{"sh", "-c", limit};
        // The mount lives as long as the namespace: read the file back there.
        const RunResult r = Run({"encode", "-o", c.output, "noise"}, setup);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, "error: ")) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, c.cause)) << r.err;
        // The failed write finished the file: finishing it is no second failure.
        EXPECT_EQ(0, LinesWith(r.err, "finishing it failed")) << r.err;
        EXPECT_EQ("", r.out);
        if (c.full) continue;  // the file went with the namespace
        const VideoInfo v = ReadVideo(At(c.output), false);
        if (!v.opened) {
            EXPECT_EQ(1, LinesWith(r.err, "' is unreadable (")) << r.err;
            continue;
        }
        long said = NumberAfter(r.err, "' holds ");
        if (said < 0) said = NumberAfter(r.err, "stopped, the ");
        EXPECT_EQ(said, static_cast<long>(v.pictures.size())) << r.err;
        EXPECT_LT(v.pictures.size(), 40u);
    }
}

// Six pictures stay inside libx264 until the file is finished (its lookahead
// alone holds twelve): under a file size limit they fail in the drain, which
// the library reports from tormel_finish.
TEST_F(CliTest, AFailedDrainGivesTheLibrarysReasonAndWhatTheFileHolds) {
    Folder("six");
    for (int i = 0; i < 6; ++i)
        Image("six/n" + std::to_string(i) + ".png", 320, 240, Noise(static_cast<unsigned>(i) + 200u));
    const std::string limit = "ulimit -f 200 && exec \"$0\" \"$@\"";
    for (const char *out : {"drain.mp4", "drain.mkv"}) {
        SCOPED_TRACE(out);
        const RunResult r = Run({"encode", "-o", out, "six"}, RunSetup{false, "", false, false, {"sh", "-c", limit}});
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, LinesWith(r.err, "error: ")) << r.err;
        // In the drain or in the trailer (Matroska keeps a cluster until then).
        EXPECT_EQ(1, LinesWith(r.err, "error: finishing '" + std::string(out) + "' failed: writing ")) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, "' failed: File too large; the file reached this process's file size limit"))
            << r.err;
        const VideoInfo v = ReadVideo(At(out), false);
        if (!v.opened) {
            EXPECT_EQ(1, LinesWith(r.err, "' is unreadable (")) << r.err;
            continue;
        }
        EXPECT_EQ(NumberAfter(r.err, "' holds "), static_cast<long>(v.pictures.size())) << r.err;
        EXPECT_LT(v.pictures.size(), 6u);
    }
}

// In the full file system, the file is read back inside the namespace: the
// command's claim checked by ffprobe there.
TEST_F(CliTest, FullFileSystemClaimMatchesTheFileThere) {
    const RunResult probe = Run({}, RunSetup{false, "", false, false, {"unshare", "-rm"}});
    if (probe.status != 2) GTEST_SKIP() << "no user namespaces here";
    if (Run({}, RunSetup{false, "", false, false, {"sh", "-c", "command -v ffprobe >/dev/null && exec \"$0\""}}).status != 2)
        GTEST_SKIP() << "no ffprobe";
    Folder("noise");
    for (int i = 0; i < 40; ++i) Image("noise/n" + std::to_string(100 + i) + ".png", 320, 240, Noise(i + 50u));
    Folder("small");
    for (const char *ext : {"mp4", "mkv", "avi"}) {
        SCOPED_TRACE(ext);
        const std::string out = std::string("small/full.") + ext;
        const std::string script =
            "mount -t tmpfs -o size=512k tmpfs small && \"$0\" \"$@\"; echo \"status $?\" >&2; "
            "echo \"holds $(ffprobe -v quiet -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
            "-of csv=p=0 " + out + " || echo none)\" >&2";
        const RunResult r = Run({"encode", "-o", out, "noise"}, RunSetup{false, "", false, false, {"unshare", "-rm", "sh", "-c", script}});
        EXPECT_EQ(1, LinesWith(r.err, "status 1")) << r.err;
        const long holds = NumberAfter(r.err, "holds ");
        if (holds <= 0) {
            EXPECT_EQ(1, LinesWith(r.err, "' is unreadable (")) << r.err;
            continue;
        }
        long said = NumberAfter(r.err, "' holds ");
        if (said < 0) said = NumberAfter(r.err, "stopped, the ");
        EXPECT_EQ(said, holds) << r.err;
    }
}

// Waits until the process Pid sleeps in a kernel function whose name holds
// Where (as /proc/PID/wchan tells); false when it ends first or /proc
// cannot tell within a minute.
bool WaitUntilBlockedIn(pid_t Pid, const std::string &Where) {
    for (int i = 0; i < 6000; ++i) {
        std::ifstream in("/proc/" + std::to_string(Pid) + "/wchan");
        std::string wchan;
        if (!std::getline(in, wchan)) return false;
        if (wchan.find(Where) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A FIFO among the inputs holds the command at a known picture: the signal
// arrives while it waits there.
TEST_F(CliTest, SignalsFinishTheFileAndGive128PlusTheirNumber) {
    Image("a.png", 64, 48, Red);
    Image("c.png", 64, 48, Blue);
    const struct {
        int signal, status;
        const char *output;
    } cases[] = {{SIGINT, 130, "int.mp4"}, {SIGTERM, 143, "term.mp4"}, {SIGHUP, 129, "hup.mkv"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const std::string fifo = std::string(c.output) + ".png";
        ASSERT_EQ(0, mkfifo(At(fifo).c_str(), 0644));
        const pid_t pid = StartTool({"encode", "-o", c.output, "a.png", fifo, "c.png"}, dir_.path());
        ASSERT_GT(pid, 0);
        const int writer = open(At(fifo).c_str(), O_WRONLY);  // returns once the command has opened it
        ASSERT_GE(writer, 0);
        ASSERT_EQ(0, kill(pid, c.signal));
        close(writer);  // the command sees the end of the FIFO only after the signal
        const RunResult r = WaitTool(pid, dir_.path());
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ(1, LinesWith(r.err, "error: interrupted; 1 picture is in '" + std::string(c.output) + "'")) << r.err;
        const VideoInfo v = Video(c.output, 1, 64, 48);
        if (v.pictures.size() == 1) {
            EXPECT_TRUE(Near(PixelAt(v, 0, 32, 24), Red));
        }
    }
}

// Opening a FIFO as the output waits for a reader; one signal, or two in a
// row, must end that wait.
TEST_F(CliTest, SignalsEndAWaitForAFifoOutput) {
    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const std::string out = "wait" + std::to_string(signals) + ".mkv";
        ASSERT_EQ(0, mkfifo(At(out).c_str(), 0644));
        const pid_t pid = StartTool({"demo", out, "--seconds", "1", "--size", "64x48"}, dir_.path());
        ASSERT_GT(pid, 0);
        if (!WaitUntilBlockedIn(pid, "partner")) {  // wait_for_partner, in fifo_open
            kill(pid, SIGKILL);
            WaitTool(pid, dir_.path());
            GTEST_SKIP() << "/proc does not tell where the command waits";
        }
        for (int i = 0; i < signals; ++i) kill(pid, SIGINT);
        const RunResult r = WaitTool(pid, dir_.path());
        EXPECT_EQ(130, r.status) << r.err;
    }
}

// A closed pipe on stdout or stderr (`tormel ... 2>&1 | head -1`) does not
// stop the recording.
TEST_F(CliTest, ClosedPipesDoNotStopTheRecording) {
    Image("odd.png", 63, 47, Green);  // its notice goes to stderr
    for (bool errClosed : {false, true}) {
        SCOPED_TRACE(errClosed ? "stderr closed" : "stdout closed");
        const std::string out = errClosed ? "err.mp4" : "out.mp4";
        RunSetup setup;
        setup.outClosed = !errClosed;
        setup.errClosed = errClosed;
        const RunResult r = Run({"encode", "-o", out, "odd.png", "odd.png", "odd.png"}, setup);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0, r.signal);
        Video(out, 3, 64, 48);
    }
}

TEST_F(CliTest, AnOutputThatIsAnInputIsRefusedAndLeftAlone) {
    Image("a.png", 64, 48, Red);
    ASSERT_EQ(0, Run({"demo", "x.avi", "--seconds", "0.4", "--size", "64x48", "--raw", "-q"}).status);
    Folder("sub");
    ASSERT_EQ(0, symlink("../x.avi", At("sub/link.avi").c_str()));
    ASSERT_EQ(0, link(At("x.avi").c_str(), At("hard.avi").c_str()));
    const struct {
        std::string output, input;
    } cases[] = {
        {"x.avi", "x.avi"},      {"./x.avi", "x.avi"},    {"x.avi", "sub/../x.avi"},
        {"sub/link.avi", "x.avi"}, {"x.avi", "sub/link.avi"}, {"hard.avi", "x.avi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output + " from " + c.input);
        const RunResult r = Run({"encode", "--raw", "-o", c.output, "a.png", c.input});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, LinesWith(r.err, "error: cannot write '" + c.output + "': it is also an input ('" + c.input + "')"))
            << r.err;
        Video("x.avi", 10, 64, 48);
    }
}

}  // namespace
