// Opening the output with a reason for every refusal, the summary after
// finishing it, and the interruption flag.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

#include "commands.h"
#include "output_check.h"
#include "progress.h"
#include "text.h"

namespace tormel_cli {

bool OpenOutput(Recording &R, const Options &O, int32_t Width, int32_t Height) {
    std::string problem = SizeProblem(Width, Height);
    if (problem.empty()) problem = OutputProblem(O.output, O.raw, O.rate);
    std::u16string name;
    if (problem.empty() && !tormel::Utf8ToUtf16(O.output.c_str(), name)) problem = "the name is not valid UTF-8";
    if (problem.empty()) {
        if (R.Open(O.output, Width, Height, O.rate, O.raw)) {
            if (GuessOutput(O.output, O.raw).fallback)
                PrintNotice("FFmpeg knows no container for the name '" + O.output +
                            "': it is written as an MPEG program stream");
            return true;
        }
        problem = "the library refused to open it (a step of setting up the container, the encoder or the file "
                  "failed)";
    }
    PrintError("cannot write '" + O.output + "': " + problem);
    return false;
}

void PrintSummary(const Options &O, int32_t Pictures, Clock::time_point Start) {
    if (O.quiet) return;
    Summary s;
    s.path = O.output;
    s.pictures = Pictures;
    s.rate = O.rate;
    const OutputKind kind = GuessOutput(O.output, O.raw);
    s.container = kind.container;
    s.codec = kind.codec;
    struct stat st;
    if (stat(O.output.c_str(), &st) == 0) s.bytes = st.st_size;
    s.elapsed = std::chrono::duration<double>(Clock::now() - Start).count();
    std::printf("%s\n", SummaryLine(s).c_str());
}

namespace {

volatile std::sig_atomic_t InterruptFlag = 0;

void OnInterrupt(int) { InterruptFlag = 1; }

}  // namespace

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return InterruptFlag != 0; }

}  // namespace tormel_cli
