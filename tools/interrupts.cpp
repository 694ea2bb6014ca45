// Signal handlers and the flag they set.
#include "interrupts.h"

#include <unistd.h>

#include <csignal>

namespace tormel_cli {

namespace {

volatile std::sig_atomic_t Caught = 0;

void OnSignal(int Signal) {
    if (Caught != 0) _exit(128 + Signal);
    Caught = Signal;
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

bool Interrupted() { return Caught != 0; }

int InterruptStatus() { return Caught != 0 ? 128 + Caught : 0; }

int InterruptCallback(void *) { return Caught != 0 ? 1 : 0; }

}  // namespace tormel_cli
