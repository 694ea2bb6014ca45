// Opening the output, with the library's reason when it refuses.
#ifndef TORMEL_CLI_OPEN_VIDEO_H
#define TORMEL_CLI_OPEN_VIDEO_H

#include <cstdint>

#include "options.h"
#include "video_file.h"

namespace tormel_cli {

// Opens O.output for pictures of Width x Height with the settings of O.
// When the library refuses, prints its reason (or that a signal came while
// opening) and returns false. A notice tells when the container is not one
// OUT's extension names.
bool OpenVideo(VideoFile &V, const Options &O, int32_t Width, int32_t Height);

}  // namespace tormel_cli

#endif
