// Threads the library starts (its own and the encoders') take none of the
// host's signals: a signal meant to interrupt the host's thread (Ctrl-C
// during a blocking open) must not be handled on a worker instead.
#ifndef TORMEL_THREAD_SIGNALS_H
#define TORMEL_THREAD_SIGNALS_H

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace tormel {

// While it lives, the calling thread blocks every signal but those a fault
// raises in the thread itself; threads started meanwhile inherit that
// mask. The destructor restores the caller's mask, and a signal that came
// meanwhile is then delivered.
class SignalsBlockedForNewThreads {
public:
    SignalsBlockedForNewThreads() {
        sigset_t all;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, fault);
        restore_ = pthread_sigmask(SIG_BLOCK, &all, &old_) == 0;
    }
    ~SignalsBlockedForNewThreads() {
        if (restore_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads &) = delete;
    SignalsBlockedForNewThreads &operator=(const SignalsBlockedForNewThreads &) = delete;

private:
    sigset_t old_;
    bool restore_ = false;
};

}  // namespace tormel

#endif
