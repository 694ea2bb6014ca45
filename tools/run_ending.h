// How a recording ended, and what the command tells about the file then.
#ifndef TORMEL_CLI_RUN_ENDING_H
#define TORMEL_CLI_RUN_ENDING_H

#include <chrono>
#include <cstdint>
#include <string>

#include "options.h"
#include "progress.h"
#include "video_file.h"

namespace tormel_cli {

using Clock = std::chrono::steady_clock;

// How a recording ended.
enum class Ending {
    Done,         // every picture was handed over
    WriteFailed,  // the library did not record a picture (V.reason() says why)
    InputFailed,  // an input could not be read or scaled
    Interrupted   // a signal arrived
};

// Finishes V, reads O.output back and tells what it holds. Bar shows the
// pictures written once the file is finished, then is cleared before
// anything is printed. Done prints the
// summary line on stdout (unless O.quiet): what the library chose (tormel_get_info)
// and what the file holds; it warns when the file holds fewer pictures than
// were recorded, and fails with the library's reason when finishing failed.
// The other endings print an error starting with What (for WriteFailed with
// the library's reason). Skipped counts the unreadable images left out.
// Returns the exit status.
int Conclude(const Options &O, VideoFile &V, ProgressBar &Bar, Ending How, const std::string &What,
             Clock::time_point Start, int64_t Skipped = 0);

}  // namespace tormel_cli

#endif
