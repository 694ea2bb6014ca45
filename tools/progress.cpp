// Progress bar, summary line, notices and errors.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace tormel_cli {

void PrintError(const std::string &Text) { std::fprintf(stderr, "tormel: error: %s\n", Text.c_str()); }

void PrintNotice(const std::string &Text) { std::fprintf(stderr, "tormel: notice: %s\n", Text.c_str()); }

void PrintWarning(const std::string &Text) { std::fprintf(stderr, "tormel: warning: %s\n", Text.c_str()); }

// Whether to draw is settled once, here. lastDraw_ copies start_, which works because start_ is
// declared before it and so is initialised first.
ProgressBar::ProgressBar(int64_t Total, bool Quiet)
    : shown_(!Quiet && isatty(STDERR_FILENO) == 1), total_(Total), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(int64_t Done) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    // The first drawing and the one that reaches the total skip the 100 ms limit, so a short run
    // still shows its final state.
    if (drawn_ && Done < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;

    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The average since construction, not the current speed; the time left is derived from it.
    const double speed = seconds > 0 ? Done / seconds : 0;
    const int width = 30;
    // With 50 of 200 done, 50 * 30 / 200 gives 7 marks, and the resize below adds 23 dashes. A
    // total of 0 shows a full bar, and a Done above the total is cut back to 30 marks by the same
    // resize.
    const int filled = total_ > 0 ? static_cast<int>(Done * width / total_) : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '-');
    char left[32] = "";
    if (speed > 0 && Done < total_) std::snprintf(left, sizeof left, ", %.0f s left", (total_ - Done) / speed);
    // Returns to the start of the line and erases it first, so a shorter text leaves nothing of
    // the longer one behind.
    std::fprintf(stderr, "\r\x1b[K[%s] %lld/%lld pictures, %.1f pictures/s%s", bar.c_str(),
                 static_cast<long long>(Done), static_cast<long long>(total_), speed, left);
    std::fflush(stderr);
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    // Lets the next Update draw at once, without the 100 ms wait.
    drawn_ = false;
}

namespace {

// Pattern must take exactly one double; text beyond 63 characters is cut off.
std::string Format(const char *Pattern, double Value) {
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

// Units are decimal: 999 gives "999 bytes", 1500 gives "1.5 kB" and 2500000 gives "2.50 MB". A
// negative size stands for unknown.
std::string FileSize(int64_t Bytes) {
    if (Bytes < 0) return "size unknown";
    if (Bytes < 1000) return std::to_string(Bytes) + " bytes";
    if (Bytes < 1000 * 1000) return Format("%.1f kB", Bytes / 1e3);
    return Format("%.2f MB", Bytes / 1e6);
}

}  // namespace

std::string SummaryLine(const Summary &S) {
    // Counts the pictures handed to the library, which can differ from the number in the file
    // printed at the start of the line.
    const double speed = S.elapsed > 0 ? S.recorded / S.elapsed : 0;
    const std::string rate = S.rate > 0 ? Format(", %.5g pictures/s", S.rate) : ", rate unknown";
    const std::string encoder = S.encoder.empty() || S.encoder == S.codec ? "" : " (" + S.encoder + ")";
    const std::string skipped =
        S.skipped == 0 ? ""
                       : ", " + std::to_string(S.skipped) + (S.skipped == 1 ? " unreadable image" : " unreadable images") +
                             " skipped";
    return S.path + ": " + std::to_string(S.pictures) + (S.pictures == 1 ? " picture, " : " pictures, ") +
           Format("%.2f s, ", S.seconds) + S.container + "/" + S.codec + ", " + std::to_string(S.width) + "x" +
           std::to_string(S.height) + " " + S.pixelFormat + encoder + ", " + FileSize(S.bytes) + rate + skipped +
           ", made in " + Format("%.2f s", S.elapsed) + Format(" (%.1f pictures/s)", speed) +
           (S.unread ? "; a stream, not read back: pictures accepted, bytes written" : "");
}

}  // namespace tormel_cli
