// A recording by the ffmpeg command, fed raw BGR24 pictures through a pipe.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace bench {

// Writes the current picture's rows, as many at a time as writev takes.
static bool WritePicture(int Fd, const MovingPictures &P, std::vector<iovec> &Rows) {
    // Only the window's bytes are sent. For a width of 640 that is 1920 per row, while the canvas
    // rows lie 3072 bytes apart, so a picture can't go out as one block.
    const size_t rowBytes = static_cast<size_t>(P.Width()) * 3;
    for (int y = 0; y < P.Height(); ++y)
        Rows[static_cast<size_t>(y)] = iovec{const_cast<uint8_t *>(P.Row(y)), rowBytes};
    size_t first = 0, offset = 0;  // the next byte: row first, offset into it
    while (first < Rows.size()) {
        std::vector<iovec> batch;
        // With a limit of 1024 entries, a picture of 1080 rows takes at least two calls.
        for (size_t i = first; i < Rows.size() && batch.size() < IOV_MAX; ++i) batch.push_back(Rows[i]);
        // The batch holds copies, so trimming its first entry leaves Rows whole for the count
        // below.
        batch[0].iov_base = static_cast<uint8_t *>(batch[0].iov_base) + offset;
        batch[0].iov_len -= offset;
        ssize_t written = writev(Fd, batch.data(), static_cast<int>(batch.size()));
        if (written < 0) return false;
        // A pipe may take only part of a batch. With rows of 1920 bytes, 5000 written from a row's
        // start complete two rows and leave offset at 1160 in the third.
        while (written > 0) {
            const size_t left = Rows[first].iov_len - offset;
            if (static_cast<size_t>(written) >= left) {
                written -= static_cast<ssize_t>(left);
                ++first;
                offset = 0;
            } else {
                offset += static_cast<size_t>(written);
                written = 0;
            }
        }
    }
    return true;
}

Measure RecordWithFfmpeg(const Workload &W, const std::string &Path, const std::string &Crf,
                         const std::string &Tune) {
    // If the command quits early, writing to the pipe now fails with an error instead of killing
    // the benchmark, and the message below gets printed.
    signal(SIGPIPE, SIG_IGN);
    MovingPictures pictures(W.width, W.height, 3, false, W.smooth);
    // One entry per row: WritePicture fills by height but sends by the vector's size, so the two
    // must agree.
    std::vector<iovec> rows(static_cast<size_t>(W.height));
    const std::string size = std::to_string(W.width) + "x" + std::to_string(W.height);
    const AVRational fitted = FittedRate(W);
    // Passed as a fraction to keep rates such as 30000/1001 exact.
    const std::string rate = std::to_string(fitted.num) + "/" + std::to_string(fitted.den);
    std::vector<std::string> args = {"ffmpeg", "-nostats", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size, "-r", rate, "-i", "-"};
    const std::vector<std::string> encoder = FfmpegEncoderArgs(W, Crf);
    args.insert(args.end(), encoder.begin(), encoder.end());
    if (!Tune.empty()) args.insert(args.end(), {"-tune", Tune});
    args.push_back(Path);

    Measure m;
    const double t0 = Now();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::exit(1);
    const int pid = Spawn(args, fds[0]);
    // With the read end still open here, a write after the command's exit would block on a full
    // pipe instead of failing.
    close(fds[0]);
    bool ok = true;
    for (int n = 0; n < W.pictures && ok; ++n) {
        pictures.Select(n);
        ok = WritePicture(fds[1], pictures, rows);
    }
    // Marks the end of the input. It must come before WaitChild, or the command would wait for
    // more pictures while this process waits for the command.
    close(fds[1]);
    m.commandRssKb = WaitChild(pid);
    m.seconds = Now() - t0;
    if (!ok || m.commandRssKb < 0) {
        std::fprintf(stderr, "tormel_bench: the ffmpeg command failed on %s\n", W.id.c_str());
        std::exit(1);
    }
    m.bytes = FileSize(Path);
    return m;
}

}  // namespace bench
