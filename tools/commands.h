// The subcommands, and the steps they share around the recording.
#ifndef TORMEL_CLI_COMMANDS_H
#define TORMEL_CLI_COMMANDS_H

#include <chrono>
#include <cstdint>

#include "options.h"
#include "recording.h"

namespace tormel_cli {

// Exit statuses; a run ended by a signal gives 128 + its number.
enum Status { StatusDone = 0, StatusFailed = 1, StatusUsage = 2 };

int RunEncode(const Options &O);
int RunDemo(const Options &O);
int RunEncoders();
int RunVersion();

using Clock = std::chrono::steady_clock;

// Opens O.output for pictures of Width x Height. When that cannot be done,
// prints why (as far as the command can tell) and returns false.
bool OpenOutput(Recording &R, const Options &O, int32_t Width, int32_t Height);

// How a recording ended.
enum class Ending {
    Done,         // every picture was handed over and the file finished
    WriteFailed,  // the library did not record a picture (it finished the file itself)
    InputFailed,  // an input could not be read or scaled; the file was finished
    Interrupted   // a signal arrived; the file was finished
};

// Once R is finished: reads O.output back and tells what it holds. Done
// prints the summary line on stdout (unless O.quiet) and warns when the file
// holds fewer pictures than were recorded; the other endings print an error
// starting with What (for WriteFailed with the cause the command can find).
// Skipped counts the unreadable images left out. Returns the exit status.
int Conclude(const Options &O, const Recording &R, Ending How, const std::string &What, Clock::time_point Start,
             int64_t Skipped = 0);

}  // namespace tormel_cli

#endif
