#include "index_check.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

bool IndexAtTheEnd(const AVOutputFormat *Format) {
    static const char *const names[] = {"mp4", "mov", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"};
    for (const char *name : names)
        if (std::strcmp(Format->name, name) == 0) return true;
    return false;
}

bool Fragmented(const AVFormatContext *Format) {
    char *flags = nullptr;
    if (av_opt_get(const_cast<AVFormatContext *>(Format), "movflags", AV_OPT_SEARCH_CHILDREN,
                   reinterpret_cast<uint8_t **>(&flags)) < 0)
        return false;
    const bool fragmented = flags && (std::strstr(flags, "frag") || std::strstr(flags, "empty_moov") ||
                                      std::strstr(flags, "dash") || std::strstr(flags, "cmaf"));
    av_free(flags);
    return fragmented;
}

// The stream read back is the one written: codec, size, its decoder's
// settings (avcC and the like) present, and every sample listed.
bool SameStream(const AVFormatContext *Format, const AVStream *Written, const AVStream *Read, int64_t Samples) {
    const AVCodecParameters *w = Written->codecpar, *r = Read->codecpar;
    if (r->codec_id != w->codec_id) return false;
    // The size where the sample description gives one (MPEG-4 part 2 with a
    // colour atom leaves it to the decoder).
    if ((r->width || r->height) && (r->width != w->width || r->height != w->height)) return false;
    if (w->extradata_size > 0 && r->extradata_size <= 0) return false;
    return Fragmented(Format) || Read->nb_frames == Samples;
}

}  // namespace

int CheckWrittenIndex(const AVFormatContext *Format, const char *Url, int64_t Samples) {
    if (!IndexAtTheEnd(Format->oformat)) return 0;
    AVDictionary *options = nullptr;
    if (av_dict_set(&options, "protocol_whitelist", "file", 0) < 0) return AVERROR(ENOMEM);
    AVFormatContext *raw = nullptr;
    const int opened = avformat_open_input(&raw, Url, av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (opened < 0) return opened == AVERROR(ENOMEM) ? opened : AVERROR_INVALIDDATA;
    const bool listed = raw->nb_streams == Format->nb_streams && Format->nb_streams >= 1 &&
                        SameStream(Format, Format->streams[0], raw->streams[0], Samples);
    avformat_close_input(&raw);
    return listed ? 0 : AVERROR_INVALIDDATA;
}

}  // namespace tormel
