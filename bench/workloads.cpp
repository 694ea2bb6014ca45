// The workloads of the benchmark and the ffmpeg command's matching options.
#include <unistd.h>

#include <cstdlib>

#include "bench.h"

namespace bench {

// Holds the table of test recordings and turns an entry into settings for both sides of the
// comparison. RecorderOptions serves the library, FfmpegEncoderArgs the command, and FittedRate
// asks the library for the frame rate it really uses, so that other runs can use the same. The
// list is built once and lives until the program ends, so pointers from FindWorkload stay valid.
const std::vector<Workload> &Workloads() {
    static const std::vector<Workload> list = {
        {"W1", 640, 480, 25.0, 250, ".mp4", true, "H.264 slow crf 16, GOP 12"},
        {"W2", 1920, 1080, 25.0, 100, ".mp4", true, "H.264 slow crf 16, GOP 12"},
        {"W3", 1920, 1080, 25.0, 250, ".avi", true, "MPEG-4 part 2, 400 kbit/s, GOP 12"},
        {"W4", 1920, 1080, 25.0, 250, ".avi", false, "uncompressed YUV 4:2:0 AVI"},
        {"W5", 640, 480, 29.97, 250, ".mpg", true, "MPEG-1, 30000/1001"},
        // The smooth pictures: x264's own threads keep more cores busy.
        {"W6", 640, 480, 25.0, 250, ".mp4", true, "H.264 slow crf 16, GOP 12, smooth", true},
        {"W7", 1920, 1080, 25.0, 100, ".mp4", true, "H.264 slow crf 16, GOP 12, smooth", true},
        // The memory measurement's long uncompressed recording.
        {"W0", 640, 480, 25.0, 2000, ".avi", false, "uncompressed YUV 4:2:0 AVI"},
    };
    return list;
}

// Empty options leave container and codec to the library.
const char *RecorderOptions(const Workload &W) { return W.compressed ? "" : "format=avi:codec=rawvideo"; }

// Opens a throwaway recording without adding pictures, just to read back its rate. If any step
// fails, the plain fraction of W.rate is returned instead.
AVRational FittedRate(const Workload &W) {
    char path[] = "/tmp/tormel-bench-rate-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return av_d2q(W.rate, 1000000);
    close(fd);
    // mkstemp reserves a unique name but without the extension, so the recording gets a second
    // file beside it; both are removed below.
    const std::string name = std::string(path) + W.ext;
    tormel_recorder *r = nullptr;
    // For 29.97 this gives 2997/100, which is not the 30000/1001 of the broadcast rate; hence the
    // question to the library.
    AVRational rate = av_d2q(W.rate, 1000000);
    if (tormel_open_fps(&r, name.c_str(), W.width, W.height, W.rate, RecorderOptions(W)) == TORMEL_OK) {
        tormel_info info;
        if (tormel_get_info(r, &info) == TORMEL_OK) rate = AVRational{info.rate_num, info.rate_den};
    }
    tormel_free(r);
    unlink(name.c_str());
    unlink(path);
    return rate;
}

const Workload *FindWorkload(const std::string &Id) {
    for (const Workload &w : Workloads())
        if (w.id == Id) return &w;
    return nullptr;
}

std::vector<std::string> FfmpegEncoderArgs(const Workload &W, const std::string &Crf) {
    // The library's common settings: 400 kbit/s, GOP 12, YUV 4:2:0, BT.601
    // limited range tags.
    std::vector<std::string> common = {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_range", "tv"};
    std::vector<std::string> args;
    if (!W.compressed) {
        args = {"-c:v", "rawvideo"};
    } else if (W.ext == ".mp4") {
        // Crf and its default of 16 matter only in this branch; the others ignore it.
        args = {"-c:v", "libx264", "-preset", "slow", "-crf", Crf.empty() ? "16" : Crf, "-x264-params", "scenecut=40",
                "-b:v", "400k", "-g", "12"};
    } else if (W.ext == ".avi") {
        args = {"-c:v", "mpeg4", "-b:v", "400k", "-g", "12"};
    } else {
        args = {"-c:v", "mpeg1video", "-b:v", "400k", "-g", "12", "-mbd", "2"};
    }
    args.insert(args.end(), common.begin(), common.end());
    return args;
}

}  // namespace bench
