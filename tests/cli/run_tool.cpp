/*
 * Runs the command as a child process and collects its exit status, signal and output. The
 * standard streams go through hidden files in the work directory, which the start writes and the
 * wait reads and removes, so one directory serves one run at a time. A run can be done in one
 * call, or split into start and wait so that a test can act on the living process in between.
 */
#include "run_tool.h"

#include "file_contents.h"

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tormel_cli_test {

namespace {

// A pipe whose reading end is closed: writing to it fails with EPIPE (or
// SIGPIPE).
int ClosedPipe() {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    return ends[1];
}

// Returns the child's pid, or -1 when fork fails. A failed setup step in the child ends it with
// status 127, as a shell does for a command it cannot find.
pid_t Start(const std::vector<std::string> &Args, const std::string &WorkDir, const RunSetup &Setup, int ErrFd) {
    const std::string outPath = WorkDir + "/.stdout", errPath = WorkDir + "/.stderr", inPath = WorkDir + "/.stdin";
    {
        // The inner block closes the stream, so the input is on disk before the child opens it.
        std::ofstream in(inPath, std::ios::binary);
        in << Setup.input;
    }
    std::vector<char *> argv;
    // The wrapper goes before the command: after {"sh", "-c", script} the command's path becomes
    // $0 in the script and its arguments "$@".
    for (const std::string &w : Setup.wrapper) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(const_cast<char *>(TORMEL_CLI_PATH));
    for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // _exit, unlike exit, leaves out the test runner's exit handlers and the flushing of stdio
        // buffers copied by fork.
        if (chdir(WorkDir.c_str()) != 0) _exit(127);
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = Setup.outClosed ? ClosedPipe() : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ErrFd >= 0        ? ErrFd
                        : Setup.errClosed ? ClosedPipe()
                                          : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // The command as a terminal starts it, whatever the test runner's
        // own signals (a runner started in the background ignores SIGINT).
        for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

RunResult Wait(pid_t Pid, const std::string &WorkDir, bool ErrCaptured) {
    RunResult result;
    int status = 0;
    if (Pid < 0 || waitpid(Pid, &status, 0) != Pid) return result;
    // A process ended by SIGKILL gives status -1 and signal 9; a normal exit with 2 gives status 2
    // and signal 0.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const std::string outPath = WorkDir + "/.stdout", errPath = WorkDir + "/.stderr";
    result.out = tormel_test::ReadWholeFile(outPath);
    if (ErrCaptured) result.err = tormel_test::ReadWholeFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    std::remove((WorkDir + "/.stdin").c_str());
    return result;
}

}  // namespace

RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, bool ErrOnTerminal) {
    RunSetup setup;
    setup.errOnTerminal = ErrOnTerminal;
    return RunTool(Args, WorkDir, setup);
}

RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, const RunSetup &Setup) {
    int master = -1, slave = -1;
    if (Setup.errOnTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return RunResult();
    const pid_t pid = Start(Args, WorkDir, Setup, slave);
    std::string terminal;
    if (Setup.errOnTerminal) {
        // While the parent held this end open too, the read below would not see the terminal
        // close.
        close(slave);
        char buffer[4096];
        for (;;) {  // until the command has closed the terminal
            // Reading comes before waiting, since a command that fills the terminal's buffer would
            // block and not end. Once the other end is closed, Linux reports EIO here, so an error
            // ends the loop just as 0 does.
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) terminal.append(buffer, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        close(master);
    }
    RunResult result = Wait(pid, WorkDir, !Setup.errOnTerminal && !Setup.errClosed);
    if (Setup.errOnTerminal) result.err = terminal;
    return result;
}

// Pass the pid to WaitTool with the same WorkDir: that reaps the process and removes its stream
// files.
pid_t StartTool(const std::vector<std::string> &Args, const std::string &WorkDir) {
    return Start(Args, WorkDir, RunSetup(), -1);
}

RunResult WaitTool(pid_t Pid, const std::string &WorkDir) { return Wait(Pid, WorkDir, true); }

// Counts lines, not occurrences: "a a" holds "a" once.
int LinesWith(const std::string &Text, const std::string &Part) {
    std::istringstream in(Text);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(Part) != std::string::npos) ++count;
    return count;
}

}  // namespace tormel_cli_test
