// Why an output cannot be written, as far as the command can tell before
// or after the library refuses it.
#ifndef TORMEL_CLI_OUTPUT_CHECK_H
#define TORMEL_CLI_OUTPUT_CHECK_H

#include <cstdint>
#include <string>

namespace tormel_cli {

// The container and codec the library picks for Path.
struct OutputKind {
    std::string container;  // FFmpeg's short name: "mp4", "avi", "mpeg", ...
    std::string codec;      // the container's default video codec: "h264", "rawvideo", ...
    bool fallback = false;  // FFmpeg knows no container for the name; the MPEG program stream is used
};
OutputKind GuessOutput(const std::string &Path, bool Raw);

// What stands in the way of writing Path at Rate (the rate, the name, the
// folder, the container and its encoder); empty when nothing known does.
std::string OutputProblem(const std::string &Path, bool Raw, double Rate);

// What is wrong with a picture size for the library; empty when it is usable.
std::string SizeProblem(int64_t Width, int64_t Height);

}  // namespace tormel_cli

#endif
