// `tormel encoders` and `tormel --version`.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec_list_items.h"
#include "commands.h"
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

// Answers two informational commands on standard output: a table of the installed FFmpeg's
// encoders, and the versions of the tool and its FFmpeg libraries. Encoders gathers one entry for
// each encoder it keeps, with a mark on those that need a device. RunEncoders then goes over the
// entries twice, since the column widths must be known before the first line is printed.
struct EncoderLine {
    std::string name, kind, longName;
};

// FFmpeg returns null for a media type it has no name for, and a std::string must not be built
// from null.
const char *KindOf(enum AVMediaType Type) {
    const char *kind = av_get_media_type_string(Type);
    return kind ? kind : "other";
}

// An encoder that opens only on a device: FFmpeg's hardware flag, or a
// hardware configuration of its own (NVENC, VA-API, QSV, V4L2, ...).
bool NeedsDevice(const AVCodec *Codec) {
    return (Codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0 ||
           avcodec_get_hw_config(Codec, 0) != nullptr;
}

// The installed FFmpeg's encoders, video only unless All, in FFmpeg's order.
std::vector<EncoderLine> Encoders(bool All) {
    std::vector<EncoderLine> lines;
    // Null starts the walk; av_codec_iterate keeps its position here between calls.
    void *cursor = nullptr;
    while (const AVCodec *c = av_codec_iterate(&cursor)) {
        if (!av_codec_is_encoder(c) || (!All && c->type != AVMEDIA_TYPE_VIDEO)) continue;
        // An FFmpeg built for small size has null long names.
        std::string longName = c->long_name && *c->long_name ? c->long_name : "";
        if (NeedsDevice(c)) longName += longName.empty() ? "[hardware]" : " [hardware]";
        lines.push_back({c->name, KindOf(c->type), longName});
    }
    return lines;
}

// FFmpeg packs a version into one integer, major << 16 | minor << 8 | micro, so 0x3C0102 prints as
// 60.1.2.
void PrintLibrary(const char *Name, unsigned Version) {
    std::printf("%s %u.%u.%u\n", Name, AV_VERSION_MAJOR(Version), AV_VERSION_MINOR(Version),
                AV_VERSION_MICRO(Version));
}

}  // namespace

int RunEncoders(const Options &O) {
    const std::vector<EncoderLine> lines = Encoders(O.allEncoders);
    size_t nameWidth = 0, kindWidth = 0;
    for (const EncoderLine &l : lines) {
        nameWidth = std::max(nameWidth, l.name.size());
        kindWidth = std::max(kindWidth, l.kind.size());
    }
    for (const EncoderLine &l : lines) {
        // Pads to the widest name plus two spaces: with a width of 10, a 7-character name gets 5.
        std::string line = l.name + std::string(nameWidth - l.name.size() + 2, ' ');
        if (O.allEncoders) line += l.kind + std::string(kindWidth - l.kind.size() + 2, ' ');
        line += l.longName;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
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
