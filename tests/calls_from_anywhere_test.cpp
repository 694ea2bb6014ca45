// The five exports called from several threads, from inside the host's own
// operations, by threads that end inside them, by a process that exits
// without finishing and across fork(): no call order crashes or loses the
// file.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_pictures.h"
#include "process_recording.h"
#include "tormel/recorder.h"
#include "video_reader.h"
#include "file_contents.h"
#include "nothing_open_test.h"
#include "simulated_host.h"
#include "utf16.h"
#include "temp_dir.h"

using namespace tormel_test;

namespace {

constexpr int32_t W = 64, H = 48;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const Mode kMp4 = {"mp4", ".mp4", true};

// Records grey picture n, its ScanLine running Hook once, at row 3.
int32_t AddHooked(int n, const std::function<void()> &Hook) {
    const tormel::Bitmap picture = GreyPicture(W, H, n);
    SimulatedHost host(W, H, [&](int32_t Y) {
        if (Y == 3 && Hook) Hook();
        return picture.row(Y);
    });
    TBitmap v = host.View();
    return FFAddFrame(&v, n);
}

size_t PicturesIn(const std::string &Path) { return ReadVideo(Path, false).pictures.size(); }

using CallsFromAnywhere = NothingOpenTest;

// Threads that open, record and finish at the same time: every call gives
// one of its documented results, and the files that were finished are read.
TEST_F(CallsFromAnywhere, SeveralThreadsAtOnceAreSerialised) {
    std::atomic<int> odd{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own file first, so that every file is
            // opened at least once whatever the order the lock gives.
            for (int i = 0; i < 60; ++i) {
                switch ((i + 5 - t) % 5) {
                    case 0:
                        if (!Open(dir_.file("t" + std::to_string(t) + ".mp4"), H, W, 25.0, kMp4.compressed)) ++odd;
                        break;
                    case 4:
                        FFWriteFile();
                        break;
                    default: {
                        const int32_t r = AddGrey(W, H, i, i * 4 + t);
                        if (r != -11 && r != -6) ++odd;
                    }
                }
            }
        });
    for (std::thread &t : threads) t.join();
    FFWriteFile();
    EXPECT_EQ(odd, 0);
    // Each file is a finished MP4 (one finished before any picture has no track).
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ReadVideo(dir_.file("t" + std::to_string(t) + ".mp4"), false).container, "mov,mp4,m4a,3gp,3g2,mj2")
            << t;
}

// A call from inside a host operation is refused and changes nothing; the
// picture being recorded is recorded.
TEST_F(CallsFromAnywhere, CallsFromInsideAHostOperationAreRefused) {
    struct Row {
        const char *name;
        std::function<bool()> call;  // true when it was refused as documented
    } rows[] = {
        {"FFWriteFile", [] { FFWriteFile(); return tormel::RecordingOpen(); }},
        {"FFwFileName",
         [this] { return !Open(dir_.file("inner.mp4"), H, W, 25.0, kMp4.compressed) && tormel::RecordingOpen(); }},
        {"FFAddFrame", [] { return AddGrey(W, H, 0, 1000000) == -6; }},
    };
    const std::string path = dir_.file("outer.mp4");
    ASSERT_TRUE(Open(path, H, W, 25.0, kMp4.compressed));
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bool refused = false;
        std::string why;
        EXPECT_EQ(AddHooked(n++, [&] {
                      refused = row.call();
                      why = tormel_last_error();
                  }),
                  -11);
        EXPECT_TRUE(refused);
        EXPECT_NE(why.find("inside"), std::string::npos) << why;
    }
    EXPECT_EQ(AddGrey(W, H, n, n), -11);
    FFWriteFile();
    EXPECT_EQ(PicturesIn(path), 4u);
    EXPECT_FALSE(FileExists(dir_.file("inner.mp4")));
}

// A thread that ends inside a host operation (pthread_exit, or cancelled at
// a cancellation point) ends; the recording is finished with the pictures
// before, and the library works on.
TEST_F(CallsFromAnywhere, ThreadEndingInsideAHostOperation) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "pthread_cancel" : "pthread_exit");
        const std::string path = dir_.file(cancel ? "cancel.mp4" : "exit.mp4");
        ASSERT_TRUE(Open(path, H, W, 25.0, kMp4.compressed));
        for (int n = 0; n < 5; ++n) ASSERT_EQ(AddGrey(W, H, n, n), -11);
        std::atomic<bool> inside{false};
        std::thread::native_handle_type handle;
        std::thread t([&] {
            AddHooked(5, [&] {
                inside = true;
                if (!cancel) pthread_exit(nullptr);
                for (;;) pause();  // a cancellation point
            });
            ADD_FAILURE() << "the thread came back";
        });
        handle = t.native_handle();
        while (!inside) std::this_thread::yield();
        if (cancel) pthread_cancel(handle);
        t.join();
        EXPECT_FALSE(tormel::RecordingOpen());
        EXPECT_EQ(PicturesIn(path), 5u);
    }
    ASSERT_TRUE(Open(dir_.file("after.mp4"), H, W, 25.0, kMp4.compressed));
    EXPECT_EQ(AddGrey(W, H, 0, 0), -11);
    FFWriteFile();
    EXPECT_EQ(PicturesIn(dir_.file("after.mp4")), 1u);
}

// The signals of the blocked mask of thread Tid of this process.
uint64_t BlockedSignals(const std::string &Tid) {
    std::ifstream status("/proc/self/task/" + Tid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// Every thread a recording starts (conversion, encoders, parallel encoders)
// blocks the host's signals, so a Ctrl-C reaches the host's own thread:
// those started at the open and those started with the first picture (a
// smooth one leaves one encoder to take every run, fine detail opens the
// other parallel encoders).
TEST_F(CallsFromAnywhere, TheLibrarysThreadsTakeNoSignals) {
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail ? "fine detail" : "smooth");
        const std::string self = std::to_string(gettid());
        std::vector<std::string> before;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
            before.push_back(e.path().filename());
        ASSERT_TRUE(Open(dir_.file("threads.mp4"), 480, 640, 25.0, kMp4.compressed));
        tormel::Bitmap b = GreyPicture(640, 480, 1);
        if (detail)
            for (int32_t y = 0; y < b.height(); ++y)
                for (int32_t x = 0; x < b.width(); ++x) {
                    const uint8_t v = static_cast<uint8_t>((x * 37 + y * 91 + x * y) % 251);
                    b.setPixel(x, y, v, v, v);
                }
        TBitmap v = b.view();
        ASSERT_EQ(FFAddFrame(&v, 0), -11);
        int started = 0;
        for (const auto &e : std::filesystem::directory_iterator("/proc/self/task")) {
            const std::string tid = e.path().filename();
            if (std::find(before.begin(), before.end(), tid) != before.end()) continue;
            ++started;
            const uint64_t mask = BlockedSignals(tid);
            std::string name;
            std::getline(std::ifstream("/proc/self/task/" + tid + "/comm"), name);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                EXPECT_TRUE(mask >> (sig - 1) & 1) << "thread " << tid << " (" << name << ") signal " << sig;
        }
        EXPECT_GT(started, 0);
        EXPECT_FALSE(BlockedSignals(self) >> (SIGINT - 1) & 1) << "the caller's own mask is restored";
        FFWriteFile();
    }
}

// Runs Body in a child process that ends with exit(Body()); the child's
// exit status, or -1.
// With ExitHandlers false the child ends with _exit: under AddressSanitizer
// the leak check that exit() runs takes the allocator's lock, which a thread
// of a busy parent may have held at the fork, and the child would hang.
int InChild(const std::function<int()> &Body, bool ExitHandlers = true) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int status = Body();
        if (!ExitHandlers) _exit(status);
        std::exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A process that exits normally with a recording open gets a finished file.
TEST_F(CallsFromAnywhere, ExitWithARecordingOpenFinishesIt) {
    const std::string path = dir_.file("exit.mp4");
    EXPECT_EQ(InChild([&] {
                  if (!Open(path, H, W, 25.0, kMp4.compressed)) return 1;
                  for (int n = 0; n < 10; ++n)
                      if (AddGrey(W, H, n, n) != -11) return 2;
                  return 0;  // exit() without FFWriteFile
              }),
              0);
    EXPECT_EQ(PicturesIn(path), 10u);
}

// A child of fork() does not touch the parent's recording: its calls see no
// recording, its exit leaves the parent's file alone, and it can record a
// file of its own.
TEST_F(CallsFromAnywhere, ForkLeavesTheParentsRecordingAlone) {
    const std::string parent = dir_.file("parent.mp4"), child = dir_.file("child.avi");
    ASSERT_TRUE(Open(parent, H, W, 25.0, kMp4.compressed));
    for (int n = 0; n < 5; ++n) ASSERT_EQ(AddGrey(W, H, n, n), -11);
    EXPECT_EQ(InChild([&] {
                  if (AddGrey(W, H, 5, 5) != -6 || tormel::RecordingOpen()) return 1;
                  if (!FFwFileName(U16(child).c_str(), H, W, 25, false)) return 2;
                  for (int n = 0; n < 3; ++n)
                      if (AddGrey(W, H, n, n) != -11) return 3;
                  FFWriteFile();
                  return 0;
              },
                      !kSanitized),
              0);
    for (int n = 5; n < 10; ++n) ASSERT_EQ(AddGrey(W, H, n, n), -11);
    FFWriteFile();
    EXPECT_EQ(PicturesIn(parent), 10u);
    EXPECT_EQ(PicturesIn(child), 3u);
}

}  // namespace
