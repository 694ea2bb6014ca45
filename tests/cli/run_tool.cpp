#include "run_tool.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tormel_cli_test {

namespace {

std::string ReadAll(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

RunResult RunTool(const std::vector<std::string> &Args, const std::string &WorkDir, bool ErrOnTerminal) {
    RunResult result;
    const std::string outPath = WorkDir + "/.stdout", errPath = WorkDir + "/.stderr";
    int master = -1, slave = -1;
    if (ErrOnTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(TORMEL_CLI_PATH));
    for (const std::string &a : Args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(WorkDir.c_str()) != 0) _exit(127);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ErrOnTerminal ? slave : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (ErrOnTerminal) {
        close(slave);
        char buffer[4096];
        for (;;) {  // until the command has closed the terminal
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) result.err.append(buffer, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        close(master);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(outPath);
    if (!ErrOnTerminal) result.err = ReadAll(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

int LinesWith(const std::string &Text, const std::string &Part) {
    std::istringstream in(Text);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(Part) != std::string::npos) ++count;
    return count;
}

}  // namespace tormel_cli_test
