// The subcommands, and the steps they share around the recording.
#ifndef TORMEL_CLI_COMMANDS_H
#define TORMEL_CLI_COMMANDS_H

#include <chrono>
#include <cstdint>

#include "options.h"
#include "recording.h"

namespace tormel_cli {

// Exit statuses.
enum Status { StatusDone = 0, StatusFailed = 1, StatusUsage = 2, StatusInterrupted = 130 };

int RunEncode(const Options &O);
int RunDemo(const Options &O);
int RunEncoders();
int RunVersion();

using Clock = std::chrono::steady_clock;

// Opens O.output for pictures of Width x Height. When that cannot be done,
// prints why (as far as the command can tell) and returns false.
bool OpenOutput(Recording &R, const Options &O, int32_t Width, int32_t Height);

// Prints the summary line on stdout, unless O.quiet.
void PrintSummary(const Options &O, int32_t Pictures, Clock::time_point Start);

// SIGINT and SIGTERM set a flag instead of ending the process, so that the
// file being written can be finished.
void CatchInterrupts();
bool Interrupted();

}  // namespace tormel_cli

#endif
