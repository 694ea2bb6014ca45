// Running the `tormel` command from a test.
#ifndef TORMEL_TESTS_CLI_RUN_TOOL_H
#define TORMEL_TESTS_CLI_RUN_TOOL_H

#include <string>
#include <vector>

namespace tormel_cli_test {

struct RunResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

// Runs the command with Args in the folder WorkDir, stdout and stderr
// captured. With ErrOnTerminal, stderr is a pseudo-terminal.
RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, bool ErrOnTerminal = false);

// Number of lines of Text that contain Part.
int LinesWith(const std::string &Text, const std::string &Part);

}  // namespace tormel_cli_test

#endif
