// Opening the output with a reason for every refusal, and telling what the
// file holds once it is finished.
#include <cstdio>

#include "commands.h"
#include "file_report.h"
#include "interrupts.h"
#include "output_check.h"
#include "progress.h"
#include "text.h"
#include "tormel/recorder.h"
#include "write_cause.h"

namespace tormel_cli {

// Each check runs only while problem is still empty, so the first obstacle is the one reported.
// True means that R is open and ready for pictures; on false an error has been printed.
bool OpenOutput(Recording &R, const Options &O, int32_t Width, int32_t Height) {
    std::string problem = SizeProblem(Width, Height);
    if (problem.empty()) problem = OutputProblem(O.output, O.raw, O.rate);
    std::u16string name;
    // Only the success of the conversion matters here: R.Open converts the path again itself, and
    // would answer a bad one with a plain false.
    if (problem.empty() && !tormel::Utf8ToUtf16(O.output.c_str(), name)) problem = "the name is not valid UTF-8";
    if (problem.empty()) {
        if (R.Open(O.output, Width, Height, O.rate, O.raw)) {
            // Told only after a successful open, so that a refused output gives an error without
            // this notice.
            if (GuessOutput(O.output, O.raw).fallback)
                PrintNotice("FFmpeg knows no container for the name '" + O.output +
                            "': it is written as an MPEG program stream");
            return true;
        }
        // Asked before any reason is looked up, so that an interrupt during opening is reported as
        // such and not as a write failure.
        if (Interrupted()) {
            PrintError("interrupted while opening '" + O.output + "'; nothing recorded");
            return false;
        }
        // The library's own reason comes first, then the cause worked out from the path, then a
        // fixed sentence, so the message never ends without one.
        const std::string reason = tormel_last_error();
        const std::string cause = WriteFailureCause(O.output);
        problem = !reason.empty() ? reason
                  : !cause.empty() ? cause
                                   : "the library refused to open it and gave no reason";
    }
    PrintError("cannot write '" + O.output + "': " + problem);
    return false;
}

namespace {

std::string Pictures(int64_t N) { return N == 1 ? "1 picture" : std::to_string(N) + " pictures"; }

// What the finished file holds of the Recorded pictures: "the 5 pictures
// before it are in 'OUT'", "'OUT' holds 3 pictures (5 pictures before it
// were recorded)", "'OUT' is unreadable (...)".
std::string Holds(const FileReport &F, int64_t Recorded, const std::string &Out, const std::string &Which) {
    // Which is empty or starts with a space, as " before it" does, because it is joined straight
    // to the noun.
    const std::string of = Recorded == 1 ? "picture" + Which : "pictures" + Which;
    if (!F.readable)
        return "'" + Out + "' is unreadable (" + F.why + "): none of the " + std::to_string(Recorded) + " " + of +
               " could be kept";
    // Without Which the count opens the sentence: 1 gives "1 picture is in 'OUT'", 5 gives "5
    // pictures are in 'OUT'".
    if (F.pictures == Recorded && Which.empty())
        return Pictures(Recorded) + (Recorded == 1 ? " is in '" : " are in '") + Out + "'";
    if (F.pictures == Recorded)
        return Recorded == 1 ? "the picture" + Which + " is in '" + Out + "'"
                             : "the " + std::to_string(Recorded) + " " + of + " are in '" + Out + "'";
    // Fewer when the encoder still held some, more when the picture that
    // failed was written in part.
    return "'" + Out + "' holds " + Pictures(F.pictures) + " (" + std::to_string(Recorded) + " " + of + " were recorded)";
}

void PrintSummary(const Options &O, const FileReport &F, int64_t Recorded, int64_t Skipped, Clock::time_point Start) {
    if (O.quiet) return;
    Summary s;
    s.path = O.output;
    s.pictures = F.pictures;
    s.seconds = F.seconds;
    // A rate that is not known stays 0, which SummaryLine prints as "rate unknown".
    s.rate = F.rate.num > 0 ? av_q2d(F.rate) : 0;
    // The container is worked out from the name again, as it was for opening, while the codec is
    // the one found in the file.
    s.container = GuessOutput(O.output, O.raw).container;
    s.codec = F.codec;
    s.bytes = F.bytes;
    s.elapsed = std::chrono::duration<double>(Clock::now() - Start).count();
    s.recorded = Recorded;
    s.skipped = Skipped;
    std::printf("%s\n", SummaryLine(s).c_str());
}

}  // namespace

// Reads the finished file back and compares it with the number of pictures recorded, then prints
// the outcome and returns the exit status. R is const and cannot be finished here, so the caller
// must do that first, or the report describes a file still being written.
int Conclude(const Options &O, const Recording &R, Ending How, const std::string &What, Clock::time_point Start,
             int64_t Skipped) {
    const FileReport file = ReportFile(O.output);
    const int64_t recorded = R.pictures();
    switch (How) {
        case Ending::Done: {
            // The encoder may hold many pictures until the end: a write can
            // fail while the file is finished.
            const bool complete = file.readable && file.pictures >= recorded;
            // The cause is looked up only when pictures are missing. It separates a failed write
            // from an encoder that dropped pictures: with 5 recorded and 3 in the file, a known
            // cause makes this a failure, while no cause leads to the summary and a warning.
            const std::string cause = complete ? "" : WriteFailureCause(O.output);
            if (!file.readable || !cause.empty()) {
                PrintError("finishing '" + O.output + "' failed: " + (cause.empty() ? "the library gave no reason" : cause) +
                           "; " + Holds(file, recorded, O.output, ""));
                return StatusFailed;
            }
            PrintSummary(O, file, recorded, Skipped, Start);
            // Printed even when O.quiet has silenced the summary, and the status remains
            // StatusDone.
            if (!complete)
                PrintWarning("'" + O.output + "' holds " + Pictures(file.pictures) + " of the " +
                             std::to_string(recorded) + " recorded (the encoder left the others out)");
            return StatusDone;
        }
        case Ending::WriteFailed: {
            // What names the step that failed, so " before it" in the sentence from Holds refers
            // to the picture of that step.
            const std::string cause = WriteFailureCause(O.output);
            PrintError(What + ": " + (cause.empty() ? "the library gave no reason" : cause) + "; stopped, " +
                       Holds(file, recorded, O.output, " before it"));
            return StatusFailed;
        }
        case Ending::InputFailed:
            PrintError(What + "; stopped, " + Holds(file, recorded, O.output, " before it"));
            return StatusFailed;
        case Ending::Interrupted:
            // Holds gets no " before it" here, since no single picture failed.
            PrintError("interrupted; " + Holds(file, recorded, O.output, ""));
            return InterruptStatus();
    }
    // Each case above returns, so only a value outside them gets here.
    return StatusFailed;
}

}  // namespace tormel_cli
