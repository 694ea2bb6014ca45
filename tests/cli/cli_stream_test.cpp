// The command writing to standard output, /dev/stdout and FIFOs: read by
// ffprobe, ffmpeg and GStreamer from the pipe, the summary on standard
// error, never a read of its own output, a reader that stops early.
//
// Every pipeline runs under timeout(1) with its reader waiting for the end
// of the stream, which comes only when the command exits: a command that
// hangs fails its test (status 137) instead of stopping the suite.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace tormel_cli_test {

namespace {

// Runs Script with sh -c under a timeout; "$0" is the command, "$@" Args.
RunResult Piped(const std::string &Dir, const std::vector<std::string> &Args,
                const std::string &Script) {
    RunSetup setup;
    setup.wrapper = {"timeout", "-s", "KILL", "120", "sh", "-c", Script};
    return RunTool(Args, Dir, setup);
}

bool Have(const std::string &Dir, const char *Program) {
    RunSetup setup;
    setup.wrapper = {"sh", "-c", std::string("command -v ") + Program + " >/dev/null && exec \"$0\""};
    return RunTool({}, Dir, setup).status == 2;  // the command's usage status: the program is there
}

// The command's status, told on standard error by the script.
const char *const Status = "; echo \"tormel $?\" >&2; }";

class StreamTest : public CliTest {
protected:
    void SetUp() override {
        if (!Have(dir_.path(), "ffprobe") || !Have(dir_.path(), "ffmpeg")) GTEST_SKIP() << "no ffprobe or ffmpeg";
    }
    RunResult Pipe(const std::vector<std::string> &Args, const std::string &Reader) const {
        return Piped(dir_.path(), Args, std::string("{ \"$0\" \"$@\"") + Status + " | " + Reader);
    }
};

const char *const Probe =
    "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
    "-of csv=p=0 - | head -1";
const char *const Decode = "ffmpeg -v error -xerror -i - -f framemd5 - | grep -c '^0,'";

}  // namespace

// Every container a stream takes, by --format, -O format= or the default,
// comes through the pipe whole; the summary is on standard error and says
// that it could not read the output back.
TEST_F(StreamTest, StandardOutputReadBackByFfprobeAndFfmpeg) {
    const struct {
        std::vector<std::string> choice;
        const char *codec;
    } cases[] = {
        {{}, "h264"},                                 // Matroska, the default
        {{"--format", "mpegts"}, "mpeg2video"},
        {{"-O", "format=mp4"}, "h264"},               // fragmented
        {{"--format", "webm", "-O", "deadline=realtime"}, "vp9"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"demo", "-", "--seconds", "1", "--size", "64x48"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        SCOPED_TRACE(args.size() > 6 ? args[7] : "default");
        const RunResult probed = Pipe(args, Probe);
        EXPECT_EQ(1, LinesWith(probed.err, "tormel 0")) << probed.err;
        EXPECT_EQ(0u, probed.out.find(std::string(c.codec) + ",64,48,25")) << probed.out << probed.err;
        EXPECT_EQ(1, LinesWith(probed.err, "standard output: 25 pictures, 1.00 s, ")) << probed.err;
        EXPECT_EQ(1, LinesWith(probed.err, "a stream, not read back")) << probed.err;
        const RunResult decoded = Pipe(args, Decode);
        EXPECT_EQ("25\n", decoded.out) << decoded.err;
        EXPECT_EQ(1, LinesWith(decoded.err, "tormel 0")) << decoded.err;
    }
}

// GStreamer's own demuxers read the streamable containers from the pipe.
TEST_F(StreamTest, StandardOutputReadBackByGstreamer) {
    if (!Have(dir_.path(), "gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
    for (const char *format : {"matroska", "mpegts", "mp4", "webm"}) {
        SCOPED_TRACE(format);
        // Grey pictures of 64 x 48: 3072 bytes each, rows without padding.
        const RunResult r =
            Pipe({"demo", "-", "--seconds", "1", "--size", "64x48", "--format", format, "-q"},
                 "gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! videoconvert ! video/x-raw,format=GRAY8 ! fdsink fd=1 "
                 "| wc -c");
        EXPECT_EQ(1, LinesWith(r.err, "tormel 0")) << r.err;
        EXPECT_EQ(std::to_string(25 * 64 * 48), r.out.substr(0, r.out.find('\n'))) << r.err;
    }
}

// /dev/stdout on a pipe and a FIFO are streams as - is: the container
// follows the name, and neither is read back.
TEST_F(StreamTest, DevStdoutAndFifoAreStreams) {
    const RunResult r = Pipe({"demo", "/dev/stdout", "--seconds", "1", "--size", "64x48"}, Probe);
    EXPECT_EQ(1, LinesWith(r.err, "tormel 0")) << r.err;
    EXPECT_EQ("h264,64,48,25\n", r.out) << r.err;  // nothing but the video on the pipe
    EXPECT_EQ(1, LinesWith(r.err, "/dev/stdout: 25 pictures")) << r.err;

    for (const char *name : {"fifo.ts", "fifo.mp4", "fifo"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0, mkfifo(At(name).c_str(), 0644));
        const RunResult f = Piped(dir_.path(), {"demo", name, "--seconds", "1", "--size", "64x48"},
                                  std::string("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                              "stream=codec_name,nb_read_frames -of csv=p=0 ") +
                                      name + " | head -1 & \"$0\" \"$@\"; echo \"tormel $?\" >&2; wait");
        EXPECT_EQ(1, LinesWith(f.err, "tormel 0")) << f.err;
        EXPECT_EQ(1, LinesWith(f.out, std::string(name) == "fifo.ts" ? "mpeg2video,25" : "h264,25")) << f.out;
        // Standard output is free: the summary goes there, not read back.
        EXPECT_EQ(1, LinesWith(f.out, std::string(name) + ": 25 pictures")) << f.out;
        EXPECT_EQ(1, LinesWith(f.out, "a stream, not read back")) << f.out;
    }
}

// A reader that stops early: the write fails with Broken pipe (SIGPIPE is
// ignored, as always), status 1, with what was accepted and written.
TEST_F(StreamTest, AReaderThatStopsEarly) {
    const RunResult r =
        Pipe({"demo", "-", "--seconds", "20", "--size", "320x240", "--format", "mpegts", "-q"}, "head -c 1000 | wc -c");
    EXPECT_EQ("1000\n", r.out) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "tormel 1")) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "the sink's write callback failed: Broken pipe")) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "bytes written to standard output (a stream: it is not read back)")) << r.err;
}

// What a stream cannot take is refused before a byte is written.
TEST_F(StreamTest, RefusedBeforeAByteIsWritten) {
    const struct {
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {{"demo", "-", "--seconds", "1", "--size", "64x48", "--raw"}, "must go back to its header"},
        {{"demo", "-", "--seconds", "1", "--size", "64x48", "--format", "hls"}, "writes files of its own"},
        {{"demo", "-", "--seconds", "1", "--size", "64x48", "--format", "mp4", "-O", "fragment=0"},
         "fragment=0 forbids"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const RunResult r = Pipe(c.args, "wc -c");
        EXPECT_EQ("0\n", r.out) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, "tormel 1")) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, std::string("error: cannot write standard output: "))) << r.err;
        EXPECT_EQ(1, LinesWith(r.err, c.reason)) << r.err;
    }
}

}  // namespace tormel_cli_test
