// Opening a local file for reading with libavformat, as the command reads
// its images and the videos it wrote.
#ifndef TORMEL_CLI_LOCAL_INPUT_H
#define TORMEL_CLI_LOCAL_INPUT_H

#include <string>

#include "ffmpeg_ptr.h"

namespace tormel_cli {

// Opens the file Path through the file protocol only: every name is a
// local file's name, a name such as "pipe:1" or "http://host/x" too, and a
// name with "%" or "*" is a plain name, not a numbered sequence or a
// pattern of the image demuxers. Stop, unless null, is libavformat's
// interrupt callback (asked while waiting on a slow file, a FIFO), called
// with StopOpaque. Returns
// the opened input, or null with Status the negative AVERROR code; throws
// std::bad_alloc when out of memory.
tormel::InputContextPtr OpenLocalInput(const std::string &Path, int (*Stop)(void *), int &Status,
                                       void *StopOpaque = nullptr);

}  // namespace tormel_cli

#endif
