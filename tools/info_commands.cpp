// `tormel encoders` and `tormel --version`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_list_items.h"
#include "commands.h"
#include "text.h"
#include "tormel.h"
#include "tormel/version.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace tormel_cli {

namespace {

// The long names of the installed FFmpeg's encoders, from FFGetCodec, in
// FFmpeg's order; encoders without a long name are left out.
std::vector<std::string> EncoderNames() {
    char16_t *list = nullptr;
    FFGetCodec(&list);
    std::vector<std::u16string> items;
    tormel::CodecListItems(list, items);
    std::vector<std::string> names;
    for (const std::u16string &item : items) {
        std::string name;
        if (!item.empty() && tormel::Utf16ToUtf8(item.c_str(), name)) names.push_back(name);
    }
    std::free(list);
    return names;
}

void PrintLibrary(const char *Name, unsigned Version) {
    std::printf("%s %u.%u.%u\n", Name, AV_VERSION_MAJOR(Version), AV_VERSION_MINOR(Version),
                AV_VERSION_MICRO(Version));
}

}  // namespace

int RunEncoders() {
    for (const std::string &name : EncoderNames()) std::printf("%s\n", name.c_str());
    return StatusDone;
}

int RunVersion() {
    std::printf("tormel %s, library interface %d\n", TORMEL_VERSION_STRING, FFVersion());
    std::printf("FFmpeg %s\n", av_version_info());
    PrintLibrary("libavformat", avformat_version());
    PrintLibrary("libavcodec", avcodec_version());
    PrintLibrary("libavutil", avutil_version());
    PrintLibrary("libswscale", swscale_version());
    return StatusDone;
}

}  // namespace tormel_cli
