// The conditions under which the library refuses an output.
#include "output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel_cli {

namespace {

// Raw settles the container as AVI whatever the name says. Otherwise FFmpeg matches the name, and
// Fallback becomes true only when it found nothing. The result may still be null, when this FFmpeg
// was built without the muxer asked for, so callers test it.
const AVOutputFormat *ContainerFor(const std::string &Path, bool Raw, bool &Fallback) {
    Fallback = false;
    if (Raw) return av_guess_format("avi", nullptr, nullptr);
    const AVOutputFormat *f = av_guess_format(nullptr, Path.c_str(), nullptr);
    if (f) return f;
    Fallback = true;
    return av_guess_format("mpeg", nullptr, nullptr);
}

// Gives the first obstacle found, or an empty string. An existing file has to be writable itself,
// and its folder is then checked as well.
std::string FolderProblem(const std::string &Path) {
    struct stat st;
    if (stat(Path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "'" + Path + "' is a folder";
        if (access(Path.c_str(), W_OK) != 0) return "'" + Path + "' is not writable";
    }
    std::string folder = std::filesystem::path(Path).parent_path().string();
    // A bare name such as "clip.avi" has an empty parent path, which stat would refuse; it means
    // the current directory.
    if (folder.empty()) folder = ".";
    if (stat(folder.c_str(), &st) != 0) return "the folder '" + folder + "' does not exist";
    if (!S_ISDIR(st.st_mode)) return "'" + folder + "' is not a folder";
    // Creating a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "the folder '" + folder + "' is not writable";
    return "";
}

// The library refuses a last component that is a dot and the extension
// alone, such as "..avi".
bool NameRefused(const std::string &Path) {
    // For "out/..avi" last is "..avi" and ext ".avi", so "." + ext equals last and the name is
    // refused. For ".avi" the comparison is with "..avi", and the name passes.
    const size_t slash = Path.rfind('/');
    const std::string last = slash == std::string::npos ? Path : Path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : last.substr(dot);
    return last == "." + ext;
}

}  // namespace

OutputKind GuessOutput(const std::string &Path, bool Raw) {
    OutputKind kind;
    const AVOutputFormat *f = ContainerFor(Path, Raw, kind.fallback);
    if (f) kind.container = f->name;
    if (Raw) kind.codec = avcodec_get_name(AV_CODEC_ID_RAWVIDEO);
    else if (f) kind.codec = avcodec_get_name(f->video_codec);
    return kind;
}

std::string OutputProblem(const std::string &Path, bool Raw, double Rate) {
    // Written as !(Rate > 0) so that NaN, which fails every comparison, is caught too; isfinite
    // then catches infinity.
    if (!(Rate > 0) || !std::isfinite(Rate)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", Rate);
        return std::string("the rate ") + text + " is not a positive, finite number of pictures per second";
    }
    if (NameRefused(Path)) return "the name '" + Path + "' is refused: it is only a dot and an extension";
    const std::string folder = FolderProblem(Path);
    if (!folder.empty()) return folder;

    bool fallback = false;
    const AVOutputFormat *f = ContainerFor(Path, Raw, fallback);
    if (!f) return "this FFmpeg has no container for '" + Path + "'";
    const AVCodecID codec = Raw ? AV_CODEC_ID_RAWVIDEO : f->video_codec;
    // Audio containers such as WAV name no default video codec.
    if (codec == AV_CODEC_ID_NONE) return "the container " + std::string(f->name) + " holds no video";
    if (!avcodec_find_encoder(codec))
        return "this FFmpeg has no encoder for " + std::string(avcodec_get_name(codec)) + ", the video codec of the " +
               f->name + " container";
    return "";
}

std::string SizeProblem(int64_t Width, int64_t Height) {
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    // Tested before evenness, since 0 and negative even numbers would pass the test for a
    // remainder.
    if (Width <= 0 || Height <= 0) return "the size " + size + " is not usable: width and height must be positive";
    if (Width % 2 != 0 || Height % 2 != 0)
        return "the size " + size + " is not usable: width and height must be even";
    return "";
}

}  // namespace tormel_cli
