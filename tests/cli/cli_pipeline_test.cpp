// The pictures are read, turned and fitted on threads ahead of the encoder:
// they still arrive in their order, a failing one stops the run at its
// place (or leaves its gap with --keep-going), the pictures held at once
// stay bounded, and a thread waiting on a FIFO does not hold up the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "cli_fixture.h"

using namespace tormel_cli_test;

namespace {

const Rgb Palette[] = {Red, Green, Blue, White, Yellow, Magenta};
constexpr int Colours = sizeof Palette / sizeof Palette[0];

// Picture N, told apart from the others by the colours of its halves.
Rgb LeftOf(int N) { return Palette[N % Colours]; }
Rgb RightOf(int N) { return Palette[N / Colours % Colours]; }

// Writes picture N at W x H and returns its name.
std::string Numbered(const std::string &Dir, int N, int W, int H) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%03d.png", N);
    const std::string path = Dir + name;
    EXPECT_TRUE(WriteImage(path, W, H, [&](int x, int) { return x < W / 2 ? LeftOf(N) : RightOf(N); }));
    return path;
}

// Each picture of V is the one of its number in Order.
void ExpectPictures(const VideoInfo &V, const std::vector<int> &Order) {
    ASSERT_EQ(Order.size(), V.pictures.size());
    for (size_t i = 0; i < Order.size(); ++i) {
        EXPECT_TRUE(Near(PixelAt(V, i, V.width / 4, V.height / 2), LeftOf(Order[i]))) << "picture " << i;
        EXPECT_TRUE(Near(PixelAt(V, i, V.width * 3 / 4, V.height / 2), RightOf(Order[i]))) << "picture " << i;
    }
}

// The number after Part in Text, -1 when Part is not there.
long NumberAfter(const std::string &Text, const std::string &Part) {
    const size_t at = Text.find(Part);
    return at == std::string::npos ? -1 : std::strtol(Text.c_str() + at + Part.size(), nullptr, 10);
}

// The threads of process Pid as /proc tells them: each one's state letter
// and the kernel function it sleeps in.
struct TaskState {
    char state = '?';
    std::string wchan;
};
std::vector<TaskState> Tasks(pid_t Pid) {
    std::vector<TaskState> tasks;
    const std::string dir = "/proc/" + std::to_string(Pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d) return tasks;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        TaskState t;
        std::ifstream stat(dir + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        t.state = line[close + 2];
        std::ifstream wchan(dir + "/" + e->d_name + "/wchan");
        std::getline(wchan, t.wchan);
        tasks.push_back(t);
    }
    closedir(d);
    return tasks;
}

// Waits until process Pid has come to rest with a thread waiting for a
// FIFO's writer: that thread in the FIFO's open, every other one asleep,
// seen so in several looks in a row. False when the process ends first or
// does not come to rest within a minute.
bool WaitUntilRestingOnAFifo(pid_t Pid) {
    int calm = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::vector<TaskState> tasks = Tasks(Pid);
        if (tasks.empty()) return false;
        bool fifo = false, asleep = true;
        for (const TaskState &t : tasks) {
            fifo = fifo || t.wchan.find("partner") != std::string::npos;  // wait_for_partner, in fifo_open
            asleep = asleep && t.state == 'S';
        }
        calm = fifo && asleep ? calm + 1 : 0;
        if (calm == 5) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Pictures of three sizes, so that the threads finish them out of their
// order, fitted into one size: the video has them in the order given, for
// one thread and for several, and each thread's count in flight stays
// within its bound.
TEST_F(CliTest, PicturesReadOnThreadsArriveInTheirOrder) {
    Folder("pics");
    const int sizes[][2] = {{480, 360}, {32, 24}, {64, 48}, {160, 120}};
    std::vector<int> order;
    for (int n = 0; n < 30; ++n) {
        Numbered(At("pics"), n, sizes[n % 4][0], sizes[n % 4][1]);
        order.push_back(n);
    }
    for (const char *jobs : {"1", "4", "7"}) {
        SCOPED_TRACE(jobs);
        const std::string out = std::string("j") + jobs + ".avi";
        const RunResult r = Run({"encode", "--raw", "-v", "-j", jobs, "--size", "64x48", "-o", out, "pics"});
        ASSERT_EQ(0, r.status) << r.err;
        const long threads = std::atol(jobs);
        EXPECT_EQ(threads, NumberAfter(r.err, "notice: ")) << r.err;
        EXPECT_EQ(2 * threads, NumberAfter(r.err, " of ")) << r.err;
        const long peak = NumberAfter(r.err, "at most ");
        EXPECT_GE(peak, 1) << r.err;
        EXPECT_LE(peak, 2 * threads) << r.err;
        ExpectPictures(Video(out, 30, 64, 48), order);
    }
    EXPECT_EQ(2, Run({"encode", "-j", "0", "-o", "x.avi", "pics"}).status);
    EXPECT_EQ(2, Run({"encode", "--jobs=many", "-o", "x.avi", "pics"}).status);
}

// A damaged picture among many read ahead: without --keep-going the video
// holds exactly the pictures before it, and the error names it and why;
// with --keep-going its place is left out and the rest follow in order.
TEST_F(CliTest, AFailingPictureAmongThoseReadAheadStopsTheRunAtItsPlace) {
    Folder("pics");
    std::vector<std::string> names;
    for (int n = 0; n < 16; ++n) names.push_back(Numbered(At("pics"), n, n % 2 ? 96 : 64, n % 2 ? 72 : 48));
    const std::string png = ReadWholeFile(names[0]);
    const struct {
        int damaged;        // the picture that is damaged
        std::string bytes;  // what it holds
    } cases[] = {{7, png.substr(0, png.size() / 2)}, {1, "no picture"}, {15, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.damaged);
        for (int n = 0; n < 16; ++n) Numbered(At("pics"), n, n % 2 ? 96 : 64, n % 2 ? 72 : 48);
        WriteText(names[c.damaged], c.bytes);
        const std::string shown = "pics/" + names[c.damaged].substr(names[c.damaged].rfind('/') + 1);
        std::vector<int> before, kept;
        for (int n = 0; n < 16; ++n) {
            if (n < c.damaged) before.push_back(n);
            if (n != c.damaged) kept.push_back(n);
        }

        const RunResult s = Run({"encode", "--raw", "-j", "6", "--size", "64x48", "-o", "strict.avi", "pics"});
        EXPECT_EQ(1, s.status);
        EXPECT_EQ(1, LinesWith(s.err, "error: " + shown + ": not a readable image (")) << s.err;
        EXPECT_EQ(1, LinesWith(s.err, "error: ")) << s.err;
        ExpectPictures(Video("strict.avi", before.size(), 64, 48), before);

        const RunResult k = Run({"encode", "--raw", "-k", "-j", "6", "--size", "64x48", "-o", "kept.avi", "pics"});
        ASSERT_EQ(0, k.status) << k.err;
        EXPECT_EQ(1, LinesWith(k.err, "notice: skipped " + shown + ": not a readable image (")) << k.err;
        EXPECT_EQ(1, LinesWith(k.err, "notice: skipped ")) << k.err;
        EXPECT_EQ(1, LinesWith(k.out, "kept.avi: 15 pictures, ")) << k.out;
        ExpectPictures(Video("kept.avi", kept.size(), 64, 48), kept);
    }
}

// Turned photos among others, read on several threads: each is turned as
// its EXIF orientation says. A square photo keeps its size when turned, so
// nothing is fitted: red marks its top-left corner, green its top-right one.
TEST_F(CliTest, PhotosReadOnThreadsAreTurnedAsTheirExifOrientationSays) {
    Image("base.jpg", 64, 64, [](int x, int y) { return y < 12 && x < 16 ? Red : y < 12 && x >= 48 ? Green : Blue; });
    const std::string jpeg = ReadWholeFile(At("base.jpg"));
    enum Corner { TL, TR, BL, BR };
    const struct {
        int orientation;
        Corner red, green;
    } cases[] = {
        {3, BR, BL}, {6, TR, BR}, {1, TL, TR}, {8, BL, TL}, {2, TR, TL}, {5, TL, BL}, {4, BL, BR}, {7, BR, TR},
    };
    std::vector<std::string> args = {"encode", "--raw", "-q", "-j", "3", "-o", "turned.avi", "base.jpg"};
    for (const auto &c : cases) {
        const std::string name = "o" + std::to_string(c.orientation) + ".jpg";
        WriteText(At(name), WithExifOrientation(jpeg, c.orientation));
        args.push_back(name);
    }
    const RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << r.err;
    const VideoInfo v = Video("turned.avi", 9, 64, 64);
    if (v.pictures.size() != 9) return;
    const auto at = [&](size_t N, Corner C) {
        return PixelAt(v, N, C == TL || C == BL ? 4 : 59, C == TL || C == TR ? 4 : 59);
    };
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(cases[i].orientation);
        EXPECT_TRUE(Near(at(i + 1, cases[i].red), Red));
        EXPECT_TRUE(Near(at(i + 1, cases[i].green), Green));
    }
}

// The second picture is a FIFO nobody writes to yet: the threads read
// ahead past it only as far as their bound, then wait. Once the command has
// come to rest, the FIFO is written; --verbose tells the most pictures that
// were in flight, which a thread that ran on would have raised to every
// picture. (A folder does not list FIFOs: the names are given.)
TEST_F(CliTest, PicturesReadAheadStayWithinTheirBound) {
    std::vector<std::string> args = {"encode", "--raw", "-v", "-j", "2", "-o", "held.avi"};
    for (int n = 0; n < 20; ++n) {
        const std::string name = n == 1 ? At("p001.y4m") : Numbered(At("."), n, 64, 48);
        args.push_back(name.substr(name.rfind('/') + 1));
    }
    // Of the image formats only YUV4MPEG2 is read from a FIFO.
    WriteY4m(At("grey.y4m"), 64, 48, 200, 128, 128, true);
    const std::string bytes = ReadWholeFile(At("grey.y4m"));
    ASSERT_EQ(0, mkfifo(At("p001.y4m").c_str(), 0644));
    const pid_t pid = StartTool(args, dir_.path());
    ASSERT_GT(pid, 0);
    const bool resting = WaitUntilRestingOnAFifo(pid);
    // Without a reader (the command did not come to rest there) this fails
    // instead of waiting for one.
    const int writer = open(At("p001.y4m").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) kill(pid, SIGKILL);
    if (writer >= 0) {
        fcntl(writer, F_SETFL, 0);
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(writer, bytes.data(), bytes.size()));
        close(writer);
    }
    const RunResult r = WaitTool(pid, dir_.path());
    ASSERT_TRUE(resting) << r.err;
    ASSERT_GE(writer, 0);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, LinesWith(r.err, "notice: 2 reading threads, at most 4 of 4 pictures in flight")) << r.err;
    const VideoInfo v = Video("held.avi", 20, 64, 48);
    if (v.pictures.size() != 20) return;
    EXPECT_TRUE(Near(PixelAt(v, 1, 32, 24), {200, 200, 200}));
    for (size_t i = 0; i < 20; ++i) {
        if (i == 1) continue;
        EXPECT_TRUE(Near(PixelAt(v, i, 16, 24), LeftOf(i))) << "picture " << i;
        EXPECT_TRUE(Near(PixelAt(v, i, 48, 24), RightOf(i))) << "picture " << i;
    }
}

// A signal while a thread waits on a FIFO nobody writes to: the command
// wakes that thread, finishes the file with the pictures before the FIFO
// and ends with 128 + the signal's number.
TEST_F(CliTest, ASignalEndsAThreadsWaitOnAFifo) {
    Image("a.png", 64, 48, Red);
    Image("c.png", 64, 48, Blue);
    ASSERT_EQ(0, mkfifo(At("b.png").c_str(), 0644));
    const pid_t pid = StartTool({"encode", "-j", "2", "-o", "sig.mp4", "a.png", "b.png", "c.png"}, dir_.path());
    ASSERT_GT(pid, 0);
    const bool resting = WaitUntilRestingOnAFifo(pid);
    ASSERT_EQ(0, kill(pid, resting ? SIGINT : SIGKILL));
    const RunResult r = WaitTool(pid, dir_.path());
    ASSERT_TRUE(resting) << r.err;
    EXPECT_EQ(130, r.status) << r.err;
    EXPECT_EQ(0, r.signal);
    EXPECT_EQ(1, LinesWith(r.err, "error: interrupted; 1 picture is in 'sig.mp4'")) << r.err;
    const VideoInfo v = Video("sig.mp4", 1, 64, 48);
    if (v.pictures.size() == 1) {
        EXPECT_TRUE(Near(PixelAt(v, 0, 32, 24), Red));
    }
}

}  // namespace
