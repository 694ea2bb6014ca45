// What a written video file holds, read back with libavformat.
#ifndef TORMEL_CLI_FILE_REPORT_H
#define TORMEL_CLI_FILE_REPORT_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace tormel_cli {

struct FileReport {
    bool readable = false;  // libavformat opened the file and found a video stream in it
    std::string why;        // when not readable: what libavformat said
    std::string codec;      // codec of the video stream ("h264", "mpeg1video", ...)
    int64_t pictures = 0;   // pictures (non-empty packets) of the video stream
    AVRational rate{0, 1};  // pictures per second the file gives; 0/1 when it names none
    double seconds = 0;     // from the first picture's start to the last picture's end
    int64_t bytes = -1;     // size of the file, -1 when unknown
};

// Opens the file Path and reads every packet of its first video stream
// (without decoding them). Never fails short of memory (std::bad_alloc):
// an unreadable file gives readable false and the reason.
FileReport ReportFile(const std::string &Path);

}  // namespace tormel_cli

#endif
