// Signal handlers and the flag they set.
#include "interrupts.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace tormel_cli {

namespace {

// Read by the photo pipeline's threads too: a lock-free atomic, which a
// signal handler may set.
std::atomic<int> Caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnSignal(int Signal) {
    if (Caught.load() != 0) _exit(128 + Signal);
    Caught.store(Signal);
}

void Catch(int Signal) {
    struct sigaction old {};
    if (sigaction(Signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(Signal, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
    Catch(SIGINT);
    Catch(SIGTERM);
    Catch(SIGHUP);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return Caught.load() != 0; }

int InterruptStatus() {
    const int caught = Caught.load();
    return caught != 0 ? 128 + caught : 0;
}

int InterruptCallback(void *) { return Caught.load() != 0 ? 1 : 0; }

}  // namespace tormel_cli
