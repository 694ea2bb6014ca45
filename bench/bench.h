// The benchmark's shared pieces: the workloads, the pictures, the three ways
// of recording them, and running each recording in a child process.
#ifndef TORMEL_BENCH_H
#define TORMEL_BENCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "tormel.h"
#include "tormel/recorder.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace bench {

struct Workload {
    std::string id;
    int width, height;
    double rate;        // what the host asks the library for

    int pictures;
    std::string ext;    // file extension, with the dot
    bool compressed;    // false: the library's uncompressed AVI
    std::string what;
    bool smooth = false;  // the smooth pictures (a moving gradient) instead of the textured ones
};

const std::vector<Workload> &Workloads();

// The rate the library settles on for W (asked of the library, which opens
// and removes a file in Dir), given to the ffmpeg command and the encoder
// alone.
AVRational FittedRate(const Workload &W);
const Workload *FindWorkload(const std::string &Id);

// The ffmpeg command's encoder options for a workload, matching what the
// library sets (after "-i -"); Crf, when not empty, in place of H.264's 16.
std::vector<std::string> FfmpegEncoderArgs(const Workload &W, const std::string &Crf = "");

// Deterministic moving pictures: windows of the picture size into one larger
// canvas, textured or smooth, moved a little from picture to picture. Rows
// of a picture are evenly spaced in memory (the canvas stride), as in a
// host's bitmap.
class MovingPictures {
public:
    // Pixels of Bytes (3 or 4) bytes each, blue first, or red first when Rgb
    // (alpha 255 in the fourth). Smooth: soft gradients only, no tiles nor
    // grain.
    MovingPictures(int Width, int Height, int Bytes = 3, bool Rgb = false, bool Smooth = false);
    void Select(int Number);  // makes picture Number the current one
    const uint8_t *Row(int Y) const { return origin_ + static_cast<size_t>(Y) * stride_; }
    size_t Stride() const { return stride_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TBitmap Bitmap();  // the current picture as the library's host picture

private:
    int width_, height_, bytes_;
    size_t stride_;
    std::vector<uint8_t> canvas_;
    const uint8_t *origin_;
};

// What a recording child reports.
struct Measure {
    double seconds = 0;     // the recording, from opening to the closed file
    int64_t bytes = 0;      // size of the file written
    long commandRssKb = 0;  // the ffmpeg command's peak resident memory
    int64_t inFlight = 0;   // the recorder interface: most pictures accepted and not yet in the file
};

// The recordings, each run inside a child process of its own.
Measure RecordWithLibrary(const Workload &W, const std::string &Path, int Pictures);
// Through the recorder interface with Options, pictures from memory in Format.
Measure RecordWithRecorder(const Workload &W, const std::string &Path, tormel_pixel_format Format,
                           const std::string &Options);
// The ffmpeg command; Crf (when not empty) in place of H.264's 16, Tune
// (when not empty) as x264's tuning.
Measure RecordWithFfmpeg(const Workload &W, const std::string &Path, const std::string &Crf = "",
                         const std::string &Tune = "");
Measure RecordWithEncoderAlone(const Workload &W, const std::string &Path);

// The recorder interface's options for W as the five exports record it:
// none, or the uncompressed AVI.
const char *RecorderOptions(const Workload &W);

// PSNR in dB of the file's decoded pictures against the workload's pictures
// in YUV 4:2:0 (all three planes), and the mean SSIM of their luma (8x8
// blocks); -1 when it cannot be read whole.
struct Quality {
    double psnr = -1, ssim = -1;
};
Quality FileQuality(const Workload &W, const std::string &Path);

// Runs this program again with Args, returns its standard output; RssKb gets
// the child's peak resident memory. Exits on failure.
std::string RunChild(const std::vector<std::string> &Args, long &RssKb);

// Starts Program with Args, standard input from InFd (closed in the child
// only) and standard output and error to /dev/null; returns the process id.
int Spawn(const std::vector<std::string> &Args, int InFd);

// Waits for Pid; returns its peak resident memory in KiB, -1 when it failed.
long WaitChild(int Pid);

// The parallel encoders' table: the H.264 workloads of Chosen through the
// library's choice of encoders, one encoder and the ffmpeg command, Runs
// interleaved repeats, files in Dir.
void MeasureParallel(const std::vector<const Workload *> &Chosen, int Runs, const std::string &Dir);

double Now();  // seconds on a steady clock
int64_t FileSize(const std::string &Path);

}  // namespace bench

#endif
