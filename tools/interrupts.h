// The signals that end a run: the file being written is finished first.
#ifndef TORMEL_CLI_INTERRUPTS_H
#define TORMEL_CLI_INTERRUPTS_H

namespace tormel_cli {

// SIGINT, SIGTERM and SIGHUP set a flag instead of ending the process, so
// that the file being written can be finished; a second one of them ends
// the process at once with status 128 + its number. A signal ignored when
// the command started (nohup) stays ignored. Blocking system calls are not
// restarted after the first signal, so a wait on a FIFO or on standard
// input ends with EINTR. SIGPIPE is ignored (a closed progress pipe must not
// stop the recording), and so is SIGXFSZ (a file size limit then fails the
// write that meets it instead of killing the process).
void CatchInterrupts();

// True once one of the signals has arrived.
bool Interrupted();

// 128 + the number of the signal that arrived, 0 when none did.
int InterruptStatus();

// For libavformat's interrupt callback: 1 once a signal has arrived.
int InterruptCallback(void *);

}  // namespace tormel_cli

#endif
