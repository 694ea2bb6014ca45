// Runs a piece of a test in a child process, so that what it changes (user,
// limits, signals, the recording) stays there (header only).
#ifndef TORMEL_TESTS_IN_CHILD_H
#define TORMEL_TESTS_IN_CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace tormel_test {

// Runs Body (returning int) in a child process and returns the value Body
// returned; INT_MIN when the child did not get that far (it died of a
// signal, or no process or pipe could be made).
template <class F>
int RunInChild(F Body) {
    int fds[2];
    if (pipe(fds) != 0) return INT_MIN;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int r = Body();
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    int r = INT_MIN;
    if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r) r = INT_MIN;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return r;
}

}  // namespace tormel_test

#endif
