// The subcommands and their exit statuses.
#ifndef TORMEL_CLI_COMMANDS_H
#define TORMEL_CLI_COMMANDS_H

#include "options.h"

namespace tormel_cli {

// Exit statuses; a run ended by a signal gives 128 + its number.
enum Status { StatusDone = 0, StatusFailed = 1, StatusUsage = 2 };

int RunEncode(const Options &O);
int RunDemo(const Options &O);
int RunEncoders(const Options &O);
int RunVersion();

}  // namespace tormel_cli

#endif
