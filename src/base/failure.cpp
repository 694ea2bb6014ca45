#include "failure.h"

#include <cstring>

namespace tormel {

namespace {
// Plain storage: a thread_local with a destructor would keep the library
// from being unloaded until every thread that failed once has ended.
thread_local int t_code = TORMEL_OK;
thread_local char t_message[2048];
}  // namespace

void SetLastError(int Code, const std::string &Message) {
    t_code = Code;
    const size_t room = sizeof t_message - 1;
    size_t n = Message.copy(t_message, room);
    if (Message.size() > room) {
        // Too long (a very long path): cut on a character boundary, marked.
        n = room - 3;
        while (n > 0 && (static_cast<unsigned char>(t_message[n]) & 0xC0) == 0x80) --n;
        std::memcpy(t_message + n, "...", 3);
        n += 3;
    }
    t_message[n] = '\0';
}

void ClearLastError() {
    t_code = TORMEL_OK;
    t_message[0] = '\0';
}

int LastErrorCode() { return t_code; }

const char *LastErrorMessage() { return t_message; }

}  // namespace tormel
