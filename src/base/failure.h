// A failure with the reason a user can act on, and the calling thread's
// record of its last one.
#ifndef TORMEL_FAILURE_H
#define TORMEL_FAILURE_H

#include <cerrno>
#include <exception>
#include <string>

#include "status_text.h"
#include "tormel/recorder.h"

namespace tormel {

// Thrown inside the library; the C layers turn it into a result and the
// thread's last error.
struct Failure : std::exception {
    Failure(int Code, std::string Message) : code(Code), message(std::move(Message)) {}
    const char *what() const noexcept override { return message.c_str(); }
    int code;
    std::string message;
};

// TORMEL_E_NOMEM when FFmpeg's Status is out of memory, else Code: a step
// that fails for want of memory says so, whatever else it could mean.
inline int UnlessOutOfMemory(int Status, int Code) { return Status == AVERROR(ENOMEM) ? TORMEL_E_NOMEM : Code; }

// The calling thread's last failure (TORMEL_OK and "" after a success).
void SetLastError(int Code, const std::string &Message);
void ClearLastError();
int LastErrorCode();
const char *LastErrorMessage();

}  // namespace tormel

#endif
