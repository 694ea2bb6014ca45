// FFmpeg's words for a status, for the command's messages.
#ifndef TORMEL_CLI_STATUS_TEXT_H
#define TORMEL_CLI_STATUS_TEXT_H

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace tormel_cli {

// FFmpeg's text for a status, such as "Invalid data found when processing input".
inline std::string StatusText(int Status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(Status, text, sizeof text);
    return text;
}

}  // namespace tormel_cli

#endif
