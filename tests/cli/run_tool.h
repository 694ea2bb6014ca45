// Running the `tormel` command from a test.
#ifndef TORMEL_TESTS_CLI_RUN_TOOL_H
#define TORMEL_TESTS_CLI_RUN_TOOL_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tormel_cli_test {

struct RunResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out, err;
};

// How to run the command beyond its arguments.
struct RunSetup {
    bool errOnTerminal = false;     // stderr is a pseudo-terminal
    std::string input;              // its standard input
    bool outClosed = false;         // stdout is a pipe whose reading end is closed
    bool errClosed = false;         // the same for stderr
    std::vector<std::string> wrapper;  // a command that runs it: wrapper..., the command's path, Args...
};

// Runs the command with Args in the folder WorkDir, stdout and stderr
// captured. With ErrOnTerminal, stderr is a pseudo-terminal.
RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, bool ErrOnTerminal = false);
RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, const RunSetup &Setup);

// Starts the command in WorkDir (stdin empty, stdout and stderr captured)
// without waiting for it; WaitTool waits for it to end.
pid_t StartTool(const std::vector<std::string> &Args, const std::string &WorkDir);
RunResult WaitTool(pid_t Pid, const std::string &WorkDir);

// Number of lines of Text that contain Part.
int LinesWith(const std::string &Text, const std::string &Part);

}  // namespace tormel_cli_test

#endif
