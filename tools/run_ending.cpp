// The summary and the failure messages, checked against the file read back.
#include "run_ending.h"

#include <cstdio>

#include "commands.h"
#include "file_report.h"
#include "interrupts.h"
#include "progress.h"
#include "stream_output.h"
#include "write_cause.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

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

// What a stream output received of the Recorded pictures, from the
// library's counts: it cannot be read back.
std::string StreamHolds(const VideoFile &V, int64_t Recorded, const std::string &Out, const std::string &Which) {
    return std::to_string(Recorded) + " " + (Recorded == 1 ? "picture" : "pictures") + Which + " accepted, " +
           std::to_string(V.bytes()) + " bytes written to " + OutputName(Out) +
           " (a stream: it is not read back)";
}

// The library's reason, with what the command adds to it (nothing for a
// stream: there is no file to look at).
std::string Because(const std::string &Reason, const std::string &Path, bool Streamed) {
    const std::string more = Streamed ? std::string() : WriteFailureCause(Path);
    return more.empty() ? Reason : Reason + "; " + more;
}

// What a stream output holds, told from the library's counts: the pictures
// accepted, the bytes the stream took, the codec of the encoder chosen.
FileReport StreamReport(const VideoFile &V) {
    FileReport f;
    f.readable = true;
    f.pictures = V.pictures();
    const tormel_info chosen = V.info();
    const AVCodec *encoder = avcodec_find_encoder_by_name(chosen.encoder);
    f.codec = encoder ? avcodec_get_name(encoder->id) : chosen.encoder;
    if (chosen.rate_num > 0 && chosen.rate_den > 0) {
        f.rate = {chosen.rate_num, chosen.rate_den};
        f.seconds = static_cast<double>(f.pictures) * chosen.rate_den / chosen.rate_num;
    }
    f.bytes = V.bytes();
    return f;
}

void PrintSummary(const Options &O, const VideoFile &V, const FileReport &F, int64_t Skipped,
                  Clock::time_point Start) {
    if (O.quiet) return;
    const tormel_info chosen = V.info();
    Summary s;
    s.path = V.streamed() && IsStandardOutput(O.output) ? "standard output" : O.output;
    s.unread = V.streamed();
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
    // The video itself may be on standard output.
    std::fprintf(WritesToStandardOutput(O.output) ? stderr : stdout, "%s\n", SummaryLine(s).c_str());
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
    // A stream is never read back: a pipe or a FIFO has no reader but the
    // one it was made for.
    const bool streamed = V.streamed();
    const FileReport file = streamed ? StreamReport(V) : ReportFile(O.output);
    const int64_t recorded = V.pictures();
    const auto holds = [&](const std::string &Which) {
        return streamed ? StreamHolds(V, recorded, O.output, Which) : Holds(file, recorded, O.output, Which);
    };
    switch (How) {
        case Ending::Done: {
            if (!finished) {
                PrintError("finishing " + OutputName(O.output) + " failed: " + Because(V.reason(), O.output, streamed) +
                           "; " + holds(""));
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
            PrintError(What + ": " + Because(writeReason, O.output, streamed) + "; stopped" + finishing + ", " +
                       holds(" before it"));
            return StatusFailed;
        case Ending::InputFailed:
            PrintError(What + "; stopped" + finishing + ", " + holds(" before it"));
            return StatusFailed;
        case Ending::Interrupted:
            PrintError("interrupted" + finishing + "; " + holds(""));
            return InterruptStatus();
    }
    return StatusFailed;
}

}  // namespace tormel_cli
