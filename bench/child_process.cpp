// Child processes: each recording runs in one, so that its peak resident
// memory is its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench.h"

// Starts programs with posix_spawn, redirects their streams, and collects exit status and peak
// memory through wait4. Spawn and WaitChild are a pair for a caller that feeds the child itself:
// one returns the process id, the other reaps it. RunChild does the whole cycle on this same
// program, with the child's standard output on a pipe. A failed start ends the calling process; a
// failed child makes WaitChild return -1, on which RunChild exits.
extern char **environ;

namespace bench {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t FileSize(const std::string &Path) {
    struct stat st;
    return stat(Path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The pointers borrow the strings of Args, so Args must stay alive and unchanged until the spawn
// call has returned.
static std::vector<char *> Argv(const std::vector<std::string> &Args) {
    std::vector<char *> argv;
    for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int Spawn(const std::vector<std::string> &Args, int InFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (InFd >= 0) {
        // InFd is copied to 0 before it is closed; the caller's own InFd stays open.
        posix_spawn_file_actions_adddup2(&actions, InFd, 0);
        posix_spawn_file_actions_addclose(&actions, InFd);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = Argv(Args);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "tormel_bench: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return pid;
}

long WaitChild(int Pid) {
    int status = 0;
    struct rusage usage;
    if (wait4(Pid, &status, 0, &usage) != Pid) return -1;
    // A child ended by a signal counts as failed, just like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

std::string RunChild(const std::vector<std::string> &Args, long &RssKb) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), Args.begin(), Args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char *> argv = Argv(all);
    pid_t pid = -1;
    // /proc/self/exe names this program in the parent, resolved before the exec.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::exit(1);
    self[n] = 0;
    const int err = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the loop, or read would never see the end of the
    // output. Reading comes before waiting because a child facing a full pipe would block and
    // never exit.
    close(out[1]);
    if (err != 0) std::exit(1);
    std::string text;
    char buf[4096];
    for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(r));
    close(out[0]);
    RssKb = WaitChild(pid);
    if (RssKb < 0) {
        std::fprintf(stderr, "tormel_bench: child %s %s failed\n", Args.size() > 1 ? Args[1].c_str() : "",
                     Args.size() > 2 ? Args[2].c_str() : "");
        std::exit(1);
    }
    return text;
}

}  // namespace bench
