// Stream and muxer settings that players other than FFmpeg's need.
#include "muxer_settings.h"

#include <cstring>

extern "C" {
#include <libavformat/version.h>
}

namespace tormel {

// Since FFmpeg 6.1 a stream's side data lives in its codec parameters; the
// stream's own list is deprecated.
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
#define TORMEL_SIDE_DATA_IN_CODECPAR 1
#else
#define TORMEL_SIDE_DATA_IN_CODECPAR 0
#endif

// Adds a copy of Item to the stream's side data unless the stream already
// has side data of its type (avcodec_parameters_from_context copies the
// encoder's own since FFmpeg 6.1).
static int CopySideData(AVStream *Stream, const AVPacketSideData &Item) {
#if TORMEL_SIDE_DATA_IN_CODECPAR
    AVCodecParameters *par = Stream->codecpar;
    if (av_packet_side_data_get(par->coded_side_data, par->nb_coded_side_data, Item.type)) return 0;
    AVPacketSideData *copy =
        av_packet_side_data_new(&par->coded_side_data, &par->nb_coded_side_data, Item.type, Item.size, 0);
    if (!copy) return AVERROR(ENOMEM);
    if (Item.size) std::memcpy(copy->data, Item.data, Item.size);
#else
    if (av_stream_get_side_data(Stream, Item.type, nullptr)) return 0;
    uint8_t *copy = av_stream_new_side_data(Stream, Item.type, Item.size);
    if (!copy) return AVERROR(ENOMEM);
    if (Item.size) std::memcpy(copy, Item.data, Item.size);
#endif
    return 0;
}

static bool IsTransportStream(const AVOutputFormat *Format) {
    return Format && Format->name && std::strcmp(Format->name, "mpegts") == 0;
}

int PrepareStreamForPlayers(AVFormatContext *Format, AVStream *Stream, const AVCodecContext *Encoder) {
    if (Encoder->framerate.num > 0 && Encoder->framerate.den > 0) {
        Stream->avg_frame_rate = Encoder->framerate;
        Stream->r_frame_rate = Encoder->framerate;
    }
    for (int i = 0; i < Encoder->nb_coded_side_data; ++i) {
        const int ret = CopySideData(Stream, Encoder->coded_side_data[i]);
        if (ret < 0) return ret;
    }
    if (IsTransportStream(Format->oformat) && Format->max_delay < 0) Format->max_delay = kTransportStreamMaxDelay;
    return 0;
}

}  // namespace tormel
