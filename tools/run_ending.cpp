// The summary and the failure messages, checked against the file read back.
#include "run_ending.h"

#include <cstdio>

#include "commands.h"
#include "file_report.h"
#include "interrupts.h"
#include "progress.h"
#include "write_cause.h"

namespace tormel_cli {

namespace {

std::string Pictures(int64_t N) { return N == 1 ? "1 picture" : std::to_string(N) + " pictures"; }

// What the finished file holds of the Recorded pictures: "the 5 pictures
// before it are in 'OUT'", "'OUT' holds 3 pictures (5 pictures before it
// were recorded)", "'OUT' is unreadable (...)".
std::string Holds(const FileReport &F, int64_t Recorded, const std::string &Out, const std::string &Which) {
    const std::string of = Recorded == 1 ? "picture" + Which : "pictures" + Which;
    if (!F.readable)
        return "'" + Out + "' is unreadable (" + F.why + "): none of the " + std::to_string(Recorded) + " " + of +
               " could be kept";
    if (F.pictures == Recorded && Which.empty())
        return Pictures(Recorded) + (Recorded == 1 ? " is in '" : " are in '") + Out + "'";
    if (F.pictures == Recorded)
        return Recorded == 1 ? "the picture" + Which + " is in '" + Out + "'"
                             : "the " + std::to_string(Recorded) + " " + of + " are in '" + Out + "'";
    // Fewer when the encoder still held some, more when the picture that
    // failed was written in part.
    return "'" + Out + "' holds " + Pictures(F.pictures) + " (" + std::to_string(Recorded) + " " + of + " were recorded)";
}

// The library's reason, with what the command adds to it.
std::string Because(const std::string &Reason, const std::string &Path) {
    const std::string more = WriteFailureCause(Path);
    return more.empty() ? Reason : Reason + "; " + more;
}

void PrintSummary(const Options &O, const VideoFile &V, const FileReport &F, int64_t Skipped,
                  Clock::time_point Start) {
    if (O.quiet) return;
    const tormel_info chosen = V.info();
    Summary s;
    s.path = O.output;
    s.pictures = F.pictures;
    s.seconds = F.seconds;
    // The rate the file gives; where it names none, the one the library wrote.
    s.rate = F.rate.num > 0 ? av_q2d(F.rate)
             : chosen.rate_den > 0 ? static_cast<double>(chosen.rate_num) / chosen.rate_den
                                   : 0;
    s.container = chosen.container;
    s.codec = F.codec;
    s.encoder = chosen.encoder;
    s.pixelFormat = chosen.pixel_format;
    s.width = chosen.width;
    s.height = chosen.height;
    s.bytes = F.bytes;
    s.elapsed = std::chrono::duration<double>(Clock::now() - Start).count();
    s.recorded = V.pictures();
    s.skipped = Skipped;
    std::printf("%s\n", SummaryLine(s).c_str());
}

}  // namespace

int Conclude(const Options &O, VideoFile &V, ProgressBar &Bar, Ending How, const std::string &What,
             Clock::time_point Start, int64_t Skipped) {
    // The encoder may hold many pictures until the end: the drain or the
    // trailer can fail while the file is finished.
    const std::string writeReason = V.reason();
    const bool finished = V.Finish();
    if (finished) Bar.Update(V.written());
    Bar.Clear();
    const std::string finishing = finished ? "" : " (finishing it failed too: " + V.reason() + ")";
    const FileReport file = ReportFile(O.output);
    const int64_t recorded = V.pictures();
    switch (How) {
        case Ending::Done: {
            if (!finished) {
                PrintError("finishing '" + O.output + "' failed: " + Because(V.reason(), O.output) + "; " +
                           Holds(file, recorded, O.output, ""));
                return StatusFailed;
            }
            if (!file.readable) {
                const std::string more = WriteFailureCause(O.output);
                PrintError("'" + O.output + "' was finished but cannot be read back" +
                           (more.empty() ? "" : " (" + more + ")") + ": " + Holds(file, recorded, O.output, ""));
                return StatusFailed;
            }
            PrintSummary(O, V, file, Skipped, Start);
            if (file.pictures < recorded)
                PrintWarning("'" + O.output + "' holds " + Pictures(file.pictures) + " of the " +
                             std::to_string(recorded) + " recorded (the encoder or the container left the others out)");
            return StatusDone;
        }
        case Ending::WriteFailed:
            PrintError(What + ": " + Because(writeReason, O.output) + "; stopped" + finishing + ", " +
                       Holds(file, recorded, O.output, " before it"));
            return StatusFailed;
        case Ending::InputFailed:
            PrintError(What + "; stopped" + finishing + ", " + Holds(file, recorded, O.output, " before it"));
            return StatusFailed;
        case Ending::Interrupted:
            PrintError("interrupted" + finishing + "; " + Holds(file, recorded, O.output, ""));
            return InterruptStatus();
    }
    return StatusFailed;
}

}  // namespace tormel_cli
