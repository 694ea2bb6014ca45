// Whether the system lets the process start a thread, for telling why an
// encoder that starts its own threads refused to open.
#ifndef TORMEL_THREAD_START_H
#define TORMEL_THREAD_START_H

namespace tormel {

// Starts and joins a thread that does nothing. False when the system
// refuses it (a limit on threads or processes is reached: ulimit -u, a
// control group's pids.max), true when it ran.
bool ThreadCanStart();

}  // namespace tormel

#endif
