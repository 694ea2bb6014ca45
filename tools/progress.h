// What the command tells while and after it records: the progress bar,
// the summary line, notices and errors.
#ifndef TORMEL_CLI_PROGRESS_H
#define TORMEL_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tormel_cli {

// "tormel: error: ..." and "tormel: notice: ..." lines on stderr.
void PrintError(const std::string &Text);
void PrintNotice(const std::string &Text);

// A one-line progress bar on stderr: pictures written to the file of the
// total, pictures per second, time left. Drawn only when stderr is a terminal and Quiet is
// false; otherwise every call does nothing.
class ProgressBar {
public:
    ProgressBar(int64_t Total, bool Quiet);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void Update(int64_t Done);  // redraws at most ten times a second, and when Done reaches the total
    void Clear();               // removes the bar from the terminal

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    int64_t total_;
    Clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

// "tormel: warning: ..." lines on stderr.
void PrintWarning(const std::string &Text);

// What the file holds, as read back, and how long making it took.
struct Summary {
    std::string path;
    int64_t pictures = 0;   // pictures in the file
    double seconds = 0;     // its duration
    double rate = 0;        // pictures per second of the file, 0 when unknown
    std::string container, codec;  // the container chosen, the codec the file holds
    std::string encoder;            // the encoder chosen ("libx264"); named when it is not the codec's name
    std::string pixelFormat;        // the encoder's pixel format
    int32_t width = 0, height = 0;  // the encoded size
    int64_t bytes = -1;     // size of the file, -1 when unknown
    double elapsed = 0;     // seconds the command took
    int64_t recorded = 0;   // pictures handed to the library
    int64_t skipped = 0;    // unreadable images left out
    bool unread = false;    // a stream output: the figures are the library's counts, not read back
};

// "OUT: 125 pictures, 5.00 s, mp4/h264, 640x480 yuv420p (libx264), 1.23 MB, 25 pictures/s,
// made in 0.84 s (148.8 pictures/s)",
// with ", 2 unreadable images skipped" before "made in" when some were, and
// "; a stream, not read back: pictures accepted, bytes written" at the end
// for a stream.
std::string SummaryLine(const Summary &S);

}  // namespace tormel_cli

#endif
