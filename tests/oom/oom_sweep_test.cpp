// Out of memory is a result: every allocation of open, four pictures and
// finish is made to fail in turn (one recording process per allocation, the
// failing allocator preloaded), and every run must end with results that
// match the file read back. All results 0: every picture decodes, in its
// place, in the container asked for. A failure: a code of the interface;
// after a failed open no file is left; after a failure that closes the
// recording, later calls say it is closed; what the file holds is never a
// picture that was not accepted. A crash whose innermost known frame lies in
// FFmpeg or x264 (glibc's frames beneath it aside) is theirs, counted and
// printed; any other crash, and any other exit, fails.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "oom_pictures.h"
#include "temp_dir.h"
#include "tormel/recorder.h"
#include "video_reader.h"

extern char **environ;

namespace tormel_test {
namespace {

struct SweepCase {
    const char *name;
    const char *extension;
    const char *options;
    const char *container;  // the muxer's name in the recorder's info
};

const SweepCase Cases[] = {
    {"avi", ".avi", "", "avi"},
    {"mp4", ".mp4", "", "mp4"},
    {"mp4_one_encoder", ".mp4", "encoders=1", "mp4"},
    {"mkv_parallel", ".mkv", "encoders=3", "matroska"},
    {"mkv_one_encoder", ".mkv", "encoders=1", "matroska"},
    // Through a sink without seek (the file made by its writes). Not MP4:
    // what its muxer drops unreported when an allocation fails is found by
    // reading the file back, which a sink cannot give.
    {"mkv_sink", ".sink", "format=matroska:encoders=1", "matroska"},
};

// FFmpeg's words for AVERROR(ENOMEM).
const char *const OutOfMemoryText = "Cannot allocate memory";

// A decoded picture this close to the one given is that picture.
const double SamePicture = 28;

int UsableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// What one run printed and how it ended.
struct Recording {
    long failing = 0;
    int exit_status = 0;                 // as waitpid gives it
    std::vector<std::pair<std::string, int>> calls;  // "open", "write", "finish" and their results
    std::vector<std::string> messages;   // one per call
    std::string container;
    int pictures = -1;                   // accepted
    long allocations = -1;
    int crash = 0;                       // the signal, 0 for none
    std::string pc, caller;              // "FILE SYMBOL+OFFSET" where it stopped, the address on the stack
    std::vector<std::string> frames;     // the same for its stack, innermost first
    std::string file;
};

Recording Parse(const std::string &Report) {
    Recording r;
    std::istringstream in(Report);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "open" || word == "write" || word == "finish") {
            int result = 0;
            words >> result;
            std::string rest;
            std::getline(words, rest);
            r.calls.emplace_back(word, result);
            r.messages.push_back(rest);
        } else if (word == "container") {
            words >> r.container;
        } else if (word == "pictures") {
            words >> r.pictures;
        } else if (word == "allocations") {
            words >> r.allocations;
        } else if (word == "crash") {
            words >> r.crash;
        } else if (word == "pc" || word == "caller" || word == "frame") {
            std::string rest;
            std::getline(words, rest);
            rest = rest.substr(rest.find_first_not_of(' '));
            if (word == "pc") r.pc = rest;
            if (word == "caller") r.caller = rest;
            if (word == "frame") r.frames.push_back(rest);
        }
    }
    return r;
}

std::string ReadAll(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool StartsWith(const std::string &S, const char *Prefix) { return S.rfind(Prefix, 0) == 0; }

bool Unknown(const std::string &Place) { return Place.empty() || StartsWith(Place, "?"); }

bool InGlibc(const std::string &Place) {
    return StartsWith(Place, "libc.so") || StartsWith(Place, "libgcc_s") || StartsWith(Place, "ld-linux");
}

// Where a crash happened: the library of its innermost known frame outside
// glibc and the unwinder, with the symbol: where it stopped, or for a jump
// to an address that holds no code the caller, or else the stack's frames
// (the crash handler's own two skipped). Empty when none is known.
std::string CrashPlace(const Recording &R) {
    if (!Unknown(R.pc) && !InGlibc(R.pc)) return R.pc;
    if (Unknown(R.pc) && !Unknown(R.caller) && !InGlibc(R.caller)) return R.caller;
    for (size_t i = 2; i < R.frames.size(); ++i)
        if (!Unknown(R.frames[i]) && !InGlibc(R.frames[i])) return R.frames[i];
    return "";
}

bool FfmpegsOwn(const std::string &Place) {
    for (const char *lib : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample", "libx264"})
        if (StartsWith(Place, lib)) return true;
    return false;
}

// Launches the recording of case C with allocation N failing; its report
// goes to Report. Returns the process id, or -1.
pid_t Launch(const SweepCase &C, long N, const std::string &File, const std::string &Report) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (!StartsWith(*e, "LD_PRELOAD=")) env.push_back(*e);
    env.push_back(std::string("LD_PRELOAD=") + TORMEL_FAILING_ALLOC);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string program = TORMEL_OOM_RECORDING, path = File, options = C.options, n = std::to_string(N);
    char *argv[] = {&program[0], &path[0], &options[0], &n[0], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the recordings of C with allocations Failing failing, Jobs at a time.
std::vector<Recording> RunAll(const SweepCase &C, const std::vector<long> &Failing, const TempDir &Dir, int Jobs) {
    std::vector<Recording> runs(Failing.size());
    std::map<pid_t, size_t> running;
    size_t next = 0;
    auto name = [&](size_t I, const char *Suffix) {
        return Dir.file("failing" + std::to_string(Failing[I]) + Suffix);
    };
    while (next < Failing.size() || !running.empty()) {
        while (next < Failing.size() && static_cast<int>(running.size()) < Jobs) {
            const pid_t pid = Launch(C, Failing[next], name(next, C.extension), name(next, ".txt"));
            if (pid < 0) {
                runs[next].exit_status = -1;
            } else {
                running[pid] = next;
            }
            ++next;
        }
        if (running.empty()) continue;
        int status = 0;
        const pid_t done = waitpid(-1, &status, 0);
        auto it = running.find(done);
        if (it == running.end()) continue;
        const size_t i = it->second;
        running.erase(it);
        const int code = status;
        runs[i] = Parse(ReadAll(name(i, ".txt")));
        runs[i].exit_status = code;
        runs[i].failing = Failing[i];
        runs[i].file = name(i, C.extension);
    }
    return runs;
}

bool KnownCode(int Result) { return Result <= TORMEL_OK && Result >= TORMEL_E_NOMEM; }

bool Closes(int Result) { return Result == TORMEL_E_NOMEM || Result == TORMEL_E_IO || Result == TORMEL_E_ENCODER; }

bool FileExists(const std::string &Path) { return access(Path.c_str(), F_OK) == 0; }

// What is wrong with a run that ended normally; empty when nothing is.
std::string Check(const SweepCase &C, const Recording &R, const std::vector<std::vector<uint8_t>> &Pictures) {
    if (!WIFEXITED(R.exit_status) || WEXITSTATUS(R.exit_status) != 0)
        return "the recording process ended with status " + std::to_string(R.exit_status);
    if (R.calls.empty() || R.calls[0].first != "open") return "no result of the open";
    for (size_t i = 0; i < R.calls.size(); ++i)
        if (!KnownCode(R.calls[i].second))
            return R.calls[i].first + " gave " + std::to_string(R.calls[i].second) + ", no code of the interface";
    // Out of memory is told as such, whatever step met it.
    for (size_t i = 0; i < R.calls.size(); ++i)
        if (R.calls[i].second != TORMEL_E_CLOSED && R.calls[i].second != TORMEL_E_NOMEM &&
            R.messages[i].find(OutOfMemoryText) != std::string::npos)
            return R.calls[i].first + " gave " + std::to_string(R.calls[i].second) + " for" + R.messages[i];
    const int opened = R.calls[0].second;
    if (opened != TORMEL_OK) {
        // A sink keeps what it was given: only a file the library made goes.
        if (FileExists(R.file) && std::strcmp(C.extension, ".sink") != 0)
            return "the open failed (" + R.messages[0] + ") and left the file";
        return "";
    }
    if (R.container != C.container) return "the recorder wrote " + R.container + ", not " + C.container;
    bool failed = false, closed = false;
    for (size_t i = 1; i < R.calls.size(); ++i) {
        const int result = R.calls[i].second;
        const bool finish = R.calls[i].first == "finish";
        // After a closing failure a picture is refused as closed; the
        // finish has nothing left to do (0, or closed).
        if (closed && result != TORMEL_E_CLOSED && !(finish && result == TORMEL_OK))
            return R.calls[i].first + " after a closing failure gave " + std::to_string(result);
        if (closed) continue;
        if (result == TORMEL_E_PICTURE && !finish) continue;  // refused, the recording goes on
        if (result == TORMEL_E_PICTURE) return "finish gave TORMEL_E_PICTURE";
        if (result != TORMEL_OK && !closed) {
            failed = true;
            if (!Closes(result) && !(finish && result == TORMEL_E_CLOSED))
                return R.calls[i].first + " gave " + std::to_string(result) + R.messages[i];
            closed = true;
        }
    }
    const VideoInfo v = ReadVideo(R.file);
    if (!failed) {
        // Success vouches for the file: every accepted picture, in order.
        if (!v.opened) return "all results 0, the file does not open";
        if (v.decode_errors) return "all results 0, the file has decoding errors";
        if (static_cast<int>(v.pictures.size()) != R.pictures)
            return "all results 0, " + std::to_string(R.pictures) + " accepted, " +
                   std::to_string(v.pictures.size()) + " read back";
    } else if (!v.opened) {
        return "";
    }
    // The accepted pictures were numbered one after another from 0, so
    // picture i read back must be the i-th accepted one; which of the four
    // that is depends on which were refused, so each must match one given
    // picture, in increasing order.
    size_t given = 0;
    for (size_t i = 0; i < v.pictures.size(); ++i) {
        while (given < Pictures.size() && Psnr(v.pictures[i].bgr, Pictures[given]) < SamePicture) ++given;
        if (given == Pictures.size())
            return "picture " + std::to_string(i) + " read back is none of the pictures given, in order" +
                   (failed ? " (after a failure)" : "");
        ++given;
    }
    return "";
}

// Allocations swept: every one on 8 cores or more; on fewer, a stride that
// keeps each case to about 300 recordings per core, with the first 60 and
// the last 60 (open and finish) always swept.
std::vector<long> Allocations(long Total, int Cpus) {
    const long budget = 300L * Cpus;
    const long stride = Cpus >= 8 || Total <= budget ? 1 : (Total + budget - 1) / budget;
    std::vector<long> n;
    for (long i = 1; i <= Total; ++i)
        if (stride == 1 || i <= 60 || i > Total - 60 || i % stride == 0) n.push_back(i);
    return n;
}

class OutOfMemory : public testing::TestWithParam<SweepCase> {};

TEST_P(OutOfMemory, EveryAllocationOfARecordingFailsInTurn) {
    const SweepCase &c = GetParam();
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < OomPictures; ++i) pictures.push_back(OomPicture(i));
    TempDir dir;
    const int cpus = UsableCpus();

    // Without a failure: everything is recorded, and the count of
    // allocations sets the sweep (with a margin: threads make it vary).
    const std::vector<Recording> plain = RunAll(c, {0}, dir, 1);
    const Recording &base = plain[0];
    ASSERT_EQ(Check(c, base, pictures), "");
    ASSERT_EQ(base.pictures, OomPictures);
    ASSERT_EQ(static_cast<int>(ReadVideo(base.file).pictures.size()), OomPictures);
    const long total = base.allocations + base.allocations / 10;

    const std::vector<long> failing = Allocations(total, cpus);
    const std::vector<Recording> runs = RunAll(c, failing, dir, cpus);

    std::map<std::string, int> outcomes, ffmpegs;
    std::vector<std::string> faults;
    for (const Recording &r : runs) {
        std::string fault;
        if (r.crash || WIFSIGNALED(r.exit_status)) {
            const std::string place = CrashPlace(r);
            if (r.crash && FfmpegsOwn(place)) {
                ++ffmpegs["signal " + std::to_string(r.crash) + " in " + place];
                continue;
            }
            fault = "crash (signal " + std::to_string(r.crash ? r.crash : WTERMSIG(r.exit_status)) + ") at " +
                    r.pc + ", called from " + r.caller;
            for (const std::string &f : r.frames) fault += "\n    " + f;
        } else {
            fault = Check(c, r, pictures);
            std::string outcome;
            for (const auto &call : r.calls) outcome += call.first + " " + std::to_string(call.second) + ", ";
            ++outcomes[outcome];
        }
        if (!fault.empty()) faults.push_back("allocation " + std::to_string(r.failing) + ": " + fault);
        unlink(r.file.c_str());
    }

    std::cout << c.name << ": " << base.allocations << " allocations, " << runs.size() << " recordings swept ("
              << cpus << " cpus)\n";
    for (const auto &o : outcomes) std::cout << "  " << o.second << " x " << o.first << "\n";
    for (const auto &f : ffmpegs) std::cout << "  FFmpeg's own crash: " << f.second << " x " << f.first << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " runs went wrong; the first ones:\n"
                                << [&] {
                                       std::string s;
                                       for (size_t i = 0; i < faults.size() && i < 12; ++i) s += faults[i] + "\n";
                                       return s;
                                   }();
}

INSTANTIATE_TEST_SUITE_P(Containers, OutOfMemory, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<SweepCase> &I) { return std::string(I.param.name); });

}  // namespace
}  // namespace tormel_test
