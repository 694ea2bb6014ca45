/*
 * Keeps one failure code and message per thread, so calls on one thread never disturb another's,
 * and turns FFmpeg status codes into text.
 */
#include "failure.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tormel {

namespace {
thread_local int t_code = TORMEL_OK;
thread_local std::string t_message;
}  // namespace

std::string StatusText(int Status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Status, text, sizeof text);
    return text;
}

void SetLastError(int Code, const std::string &Message) {
    t_code = Code;
    try {
        t_message = Message;
    } catch (...) {
        t_message.clear();  // out of memory: the code alone
    }
}

void ClearLastError() {
    t_code = TORMEL_OK;
    t_message.clear();
}

int LastErrorCode() { return t_code; }

// Points into this thread's own string: the next set or clear on the thread may invalidate it.
const char *LastErrorMessage() { return t_message.c_str(); }

}  // namespace tormel
