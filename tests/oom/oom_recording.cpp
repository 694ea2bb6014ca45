// One recording under a failing allocator: open, four pictures, finish.
//
//   oom_recording PATH OPTIONS N
//
// Run with the failing allocator preloaded: allocation N of the recording
// fails (0: none fails, the allocations are only counted). A PATH ending in
// ".sink" is written through a tormel_sink without seek, the file created at
// its first write (OPTIONS then name the container). Prints, once the
// recording is done and the allocator disarmed, one line per call:
//   open RESULT / write RESULT (each picture) / finish RESULT,
// each failure followed by its message,
// then "container NAME", "pictures K" (accepted), "encoders E" and
// "allocations C".
// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) prints "crash SIGNAL",
// "pc FILE SYMBOL+OFFSET" (where it stopped), "caller ..." (the return
// address on top of the stack) and one "frame ..." line per frame of its
// stack, innermost first, and ends the process with that signal.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oom_pictures.h"
#include "tormel/recorder.h"

namespace {

using ArmFunction = void (*)(long);
using DisarmFunction = long (*)();
DisarmFunction disarm = nullptr;

// The sink's file: opened at the first write (open(2) allocates nothing),
// so that an open that fails before a byte is written leaves no file.
struct FileSink {
    const char *path;
    int fd = -1;
};

int WriteToFile(void *User, const uint8_t *Data, size_t Size) {
    FileSink &sink = *static_cast<FileSink *>(User);
    if (sink.fd < 0) sink.fd = open(sink.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink.fd < 0) return -errno;
    while (Size > 0) {
        const ssize_t n = write(sink.fd, Data, Size);
        if (n < 0) return -errno;
        Data += n;
        Size -= static_cast<size_t>(n);
    }
    return 0;
}

bool EndsWith(const char *Text, const char *End) {
    const size_t t = std::strlen(Text), e = std::strlen(End);
    return t >= e && std::strcmp(Text + t - e, End) == 0;
}

// The results so far, kept in place until the allocator is disarmed.
char report[4096];
size_t reported = 0;

void Report(const char *Text) {
    const size_t n = std::strlen(Text);
    if (reported + n < sizeof report) {
        std::memcpy(report + reported, Text, n);
        reported += n;
    }
}

void ReportResult(const char *Call, int Result) {
    char line[512];
    std::snprintf(line, sizeof line, "%s %d %s\n", Call, Result, Result < 0 ? tormel_last_error() : "");
    Report(line);
}

void Put(const char *Text) {
    size_t n = std::strlen(Text);
    while (n > 0) {
        const ssize_t w = write(1, Text, n);
        if (w <= 0) return;
        Text += w;
        n -= static_cast<size_t>(w);
    }
}

// "KIND FILE SYMBOL+OFFSET" for the code address Address.
void PutPlace(const char *Kind, void *Address) {
    char line[512];
    Dl_info info;
    if (dladdr(Address, &info) && info.dli_fname) {
        const char *file = std::strrchr(info.dli_fname, '/');
        const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_saddr ? info.dli_saddr : info.dli_fbase);
        std::snprintf(line, sizeof line, "%s %s %s+0x%lx\n", Kind, file ? file + 1 : info.dli_fname,
                      info.dli_sname ? info.dli_sname : "?",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(Address) - base));
    } else {
        std::snprintf(line, sizeof line, "%s ? ?+%p\n", Kind, Address);
    }
    Put(line);
}

void OnCrash(int Signal, siginfo_t *, void *Context) {
    if (disarm) disarm();
    if (write(1, report, reported) < 0) {
    }
    char line[64];
    std::snprintf(line, sizeof line, "crash %d\n", Signal);
    Put(line);
    // Where it stopped, and the return address on top of the stack: the
    // caller, when a call went to an address that holds no code.
    const mcontext_t &m = static_cast<ucontext_t *>(Context)->uc_mcontext;
    PutPlace("pc", reinterpret_cast<void *>(m.gregs[REG_RIP]));
    PutPlace("caller", *reinterpret_cast<void **>(m.gregs[REG_RSP]));
    void *frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) PutPlace("frame", frames[i]);
    signal(Signal, SIG_DFL);
    raise(Signal);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH OPTIONS N\n", argv[0]);
        return 2;
    }
    const char *path = argv[1];
    const char *options = argv[2];
    const long failing = std::strtol(argv[3], nullptr, 10);
    auto arm = reinterpret_cast<ArmFunction>(dlsym(RTLD_DEFAULT, "failing_alloc_arm"));
    disarm = reinterpret_cast<DisarmFunction>(dlsym(RTLD_DEFAULT, "failing_alloc_disarm"));
    if (!arm || !disarm) {
        std::fprintf(stderr, "the failing allocator is not preloaded\n");
        return 2;
    }
    void *warm[1];
    backtrace(warm, 1);  // loads the unwinder now, not in the crash
    Dl_info info;
    dladdr(warm[0], &info);
    struct sigaction crash = {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO;
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &crash, nullptr);

    std::vector<uint8_t> pictures[tormel_test::OomPictures];
    for (int i = 0; i < tormel_test::OomPictures; ++i) pictures[i] = tormel_test::OomPicture(i);

    FileSink file{path};
    tormel_sink sink = {};
    sink.write = WriteToFile;
    sink.user = &file;

    arm(failing);
    tormel_recorder *r = nullptr;
    const int opened =
        EndsWith(path, ".sink")
            ? tormel_open_sink(&r, &sink, tormel_test::OomWidth, tormel_test::OomHeight, 25, 1, options)
            : tormel_open(&r, path, tormel_test::OomWidth, tormel_test::OomHeight, 25, 1, options);
    ReportResult("open", opened);
    tormel_info result = {};
    if (opened == TORMEL_OK) {
        for (const auto &p : pictures)
            ReportResult("write", tormel_write(r, p.data(), tormel_test::OomWidth * 3, TORMEL_BGR24,
                                               tormel_test::OomWidth, tormel_test::OomHeight, TORMEL_NEXT_FRAME));
        ReportResult("finish", tormel_finish(r));
        tormel_get_info(r, &result);
        char line[128];
        std::snprintf(line, sizeof line, "container %s\n", result.container ? result.container : "");
        Report(line);
        ReportResult("pictures", static_cast<int>(result.pictures));
        ReportResult("encoders", result.encoders);
    }
    tormel_free(r);
    const long count = disarm();
    Put(report);
    char line[64];
    std::snprintf(line, sizeof line, "allocations %ld\n", count);
    Put(line);
    return 0;
}
