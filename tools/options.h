// The command line: subcommands, their options, usage and help texts.
#ifndef TORMEL_CLI_OPTIONS_H
#define TORMEL_CLI_OPTIONS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tormel_cli {

enum class Command { None, Encode, Demo, Encoders, Version };

struct Options {
    Command command = Command::None;
    bool help = false;  // --help: print the command's help and do nothing else
    bool quiet = false;
    std::string output;
    double rate = 25.0;  // pictures per second, as given (checked when the output is opened)
    bool raw = false;    // uncompressed AVI
    // The encoder and muxer settings handed to the library; empty: its
    // defaults. --codec, --crf, --preset, --gop, --bitrate, --pix-fmt.
    std::string codec, crf, preset, gop, bitrate, pixFmt;
    // The container's tags; empty: none. --title, --comment, --artist,
    // --creation-time.
    std::string title, comment, artist, creationTime;
    std::string format;  // --format: the container by name; empty: from OUT's name
    std::vector<std::string> settings;  // -O KEY=VALUE, in the order given
    std::string audio;     // --audio FILE: the sound track; empty: none
    bool fitAudio = false;  // encode --fit-audio: the pictures spread over the sound track's length
    int32_t exactRate[2] = {0, 0};  // a rate as a fraction, in place of rate (--fit-audio); 0: none
    std::vector<std::string> inputs;  // encode: files, folders and "-" (names on stdin), in the order given
    bool keepGoing = false;           // encode: skip unreadable images instead of stopping
    // encode on a Dask cluster: --workers N local worker processes, or
    // --scheduler ADDRESS an existing cluster; 0 and empty: here.
    int32_t workers = 0;
    std::string scheduler;
    int jobs = 0;                     // encode --jobs: threads that read pictures; 0: one a core
    bool verbose = false;             // encode --verbose: where the time went, after the summary
    // encode --size: the video's size; 0 x 0 takes the first picture's size,
    // W x 0 the width W with the first picture's aspect.
    int32_t fitWidth = 0, fitHeight = 0;
    uint8_t background[3] = {0, 0, 0};  // encode: red, green, blue under transparent pixels
    double seconds = 5.0;             // demo
    int32_t width = 640, height = 480;  // demo
    bool allEncoders = false;          // encoders --all: every kind, not only video
};

// A command line that cannot be run: what is wrong, and whose usage to show.
struct UsageError : std::runtime_error {
    UsageError(Command Of, const std::string &What) : std::runtime_error(What), of(Of) {}
    Command of;
};

// Reads argv. Throws UsageError for an unknown command or option, a missing
// or malformed value, or missing operands.
Options ParseArguments(int argc, const char *const *argv);

// The usage lines of one command (Command::None: all of them).
const char *UsageText(Command Of);

// The full help of one command (Command::None: the overview).
const char *HelpText(Command Of);

}  // namespace tormel_cli

#endif
