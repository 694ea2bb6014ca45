// `tormel encoders` and `tormel --version`.
#include <cstdio>

#include "commands.h"
#include "tormel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace tormel_cli {

int RunEncoders() {
    for (const std::string &name : EncoderNames()) std::printf("%s\n", name.c_str());
    return StatusDone;
}

namespace {

void PrintLibrary(const char *Name, unsigned Version) {
    std::printf("%s %u.%u.%u\n", Name, AV_VERSION_MAJOR(Version), AV_VERSION_MINOR(Version),
                AV_VERSION_MICRO(Version));
}

}  // namespace

int RunVersion() {
    std::printf("tormel %s, library interface %d\n", TORMEL_PROJECT_VERSION, FFVersion());
    std::printf("FFmpeg %s\n", av_version_info());
    PrintLibrary("libavformat", avformat_version());
    PrintLibrary("libavcodec", avcodec_version());
    PrintLibrary("libavutil", avutil_version());
    PrintLibrary("libswscale", swscale_version());
    return StatusDone;
}

}  // namespace tormel_cli
