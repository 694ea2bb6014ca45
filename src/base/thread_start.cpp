/*
 * Tries the real thing: one empty thread, started with signals blocked so it inherits the mask,
 * then joined.
 */
#include "thread_start.h"

#include <pthread.h>

#include "thread_signals.h"

namespace tormel {

bool ThreadCanStart() {
    const SignalsBlockedForNewThreads quiet;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr) != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace tormel
