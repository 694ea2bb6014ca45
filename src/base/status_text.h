// FFmpeg's words for a status, for the messages of the library and the
// command (header only).
#ifndef TORMEL_STATUS_TEXT_H
#define TORMEL_STATUS_TEXT_H

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace tormel {

// FFmpeg's text for a status, such as "No space left on device".
inline std::string StatusText(int Status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Status, text, sizeof text);
    return text;
}

}  // namespace tormel

#endif
