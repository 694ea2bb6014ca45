/*
 * Hands an encode to a Python job in a child process and turns its outcome into an exit status.
 * Two pipes join them: the parent writes the file names to the job's standard input and closes it,
 * then reads progress lines from its standard output until end of file, and only then collects the
 * exit status. A zero status is not taken as proof of success, since the output file is read back
 * and its report supplies the summary line.
 */
#include "cluster_encode.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "file_report.h"
#include "interrupts.h"
#include "option_string.h"
#include "progress.h"
#include "tormel/recorder.h"

namespace tormel_cli {

namespace {

// The file of the library this command runs with, for the Python side to
// load the same one.
std::string ThisLibrary() {
    Dl_info info;
    // dladdr finds the loaded object that contains tormel_open. An empty result makes the child
    // leave TORMEL_LIBRARY alone.
    if (dladdr(reinterpret_cast<void *>(&tormel_open), &info) && info.dli_fname) return info.dli_fname;
    return "";
}

std::string RateText(double Rate) {
    char text[40];
    // Seventeen significant digits let the job read back exactly the same double.
    std::snprintf(text, sizeof text, "%.17g", Rate);
    return text;
}

}  // namespace

int RunOnCluster(const Options &O, const std::vector<std::string> &Files) {
    const auto start = std::chrono::steady_clock::now();
    const char *python = std::getenv("TORMEL_PYTHON");
    // A TORMEL_PYTHON that is set but empty counts as unset.
    std::vector<std::string> args = {python && *python ? python : "python3", "-m", "tormel.distributed", O.output,
                                     "--fps", RateText(O.rate), "--options", RecorderOptionString(O)};
    if (O.workers > 0) args.insert(args.end(), {"--workers", std::to_string(O.workers)});
    if (!O.scheduler.empty()) args.insert(args.end(), {"--scheduler", O.scheduler});
    if (O.keepGoing) args.push_back("--keep-going");
    const std::string library = ThisLibrary();

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        PrintError(std::string("cannot start the cluster's job: ") + std::strerror(errno));
        return StatusFailed;
    }
    const pid_t child = fork();
    if (child < 0) {
        PrintError(std::string("cannot start the cluster's job: ") + std::strerror(errno));
        return StatusFailed;
    }
    if (child == 0) {
        // Names arrive on descriptor 0 and progress leaves on 1. Standard error stays shared with
        // the parent, so the job's own messages still reach the user.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        // The final 0 keeps a value already present in the environment.
        if (!library.empty()) setenv("TORMEL_LIBRARY", library.c_str(), 0);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "tormel: cannot run %s: %s\n", argv[0], std::strerror(errno));
        // _exit avoids flushing stdio buffers copied from the parent a second time. The parent
        // reads 127 as an interpreter that could not be run.
        _exit(127);
    }
    // The parent must drop its copy of the job's writing end, or the progress loop would never see
    // end of file.
    close(in[0]);
    close(out[1]);
    // The names, one a line; the job reads them all before it starts.
    {
        struct sigaction quiet = {}, before = {};
        quiet.sa_handler = SIG_IGN;  // a job that ended early fails below, not here
        sigaction(SIGPIPE, &quiet, &before);
        FILE *names = fdopen(in[1], "w");
        for (const std::string &f : Files) std::fprintf(names, "%s\n", f.c_str());
        // Closing the stream flushes the names and gives the job its end of input. It has to come
        // before the progress loop, as the job waits for the whole list.
        std::fclose(names);
        sigaction(SIGPIPE, &before, nullptr);
    }
    ProgressBar bar(static_cast<int64_t>(Files.size()), O.quiet);
    FILE *progress = fdopen(out[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, progress)) {
        long long done = 0, total = 0;
        // Lines of another form are skipped. The job's total is parsed only to recognise the line,
        // since the bar has its own from Files.
        if (std::sscanf(line, "progress %lld %lld", &done, &total) == 2) bar.Update(done);
    }
    std::fclose(progress);
    int status = 0;
    // A signal can cut the wait short with EINTR; waiting again ensures the status is really
    // collected.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bar.Clear();
    // Tested before the job's status, so an interrupted run returns the signal's status and is not
    // reported as a failed job.
    if (Interrupted()) return InterruptStatus();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            PrintError("the cluster's job needs " + args[0] + " with the tormel package and python3-distributed");
        else
            PrintError("the cluster's job failed; nothing written to '" + O.output + "'");
        return StatusFailed;
    }
    const FileReport report = ReportFile(O.output);
    if (!report.readable) {
        PrintError("'" + O.output + "' does not read back: " + report.why);
        return StatusFailed;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!O.quiet) {
        char made[64];
        std::snprintf(made, sizeof made, "%.2f s", seconds);
        std::printf("%s: %lld pictures, %s, made in %s on the cluster (%s)\n", O.output.c_str(),
                    static_cast<long long>(report.pictures), report.codec.c_str(), made,
                    O.workers > 0 ? (std::to_string(O.workers) + " local workers").c_str() : O.scheduler.c_str());
    }
    return StatusDone;
}

}  // namespace tormel_cli
