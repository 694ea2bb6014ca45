// What the stream and the muxer are told besides the encoder's parameters,
// so that players with demuxers of their own read the file right. Each
// setting is one the ffmpeg command gives the same muxer for the same
// encoder, and nothing more.
#ifndef TORMEL_MUXER_SETTINGS_H
#define TORMEL_MUXER_SETTINGS_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel {

// The MPEG transport stream's decoder buffering time (DTS minus PCR), in
// microseconds: the ffmpeg command's default (-muxdelay 0.7).
inline constexpr int kTransportStreamMaxDelay = 700000;

// Prepares Stream of Format for the header, from the open encoder Encoder:
//  - the stream's average and real frame rates become the encoder's rate
//    (Matroska and WebM store it as each picture's default duration, FLV as
//    its framerate entry, MXF from FFmpeg 7 on as its edit rate and refuses
//    to start without it; without it players guess);
//  - the encoder's coded side data, above all its coded picture buffer
//    properties, are copied onto the stream where it has none of that type
//    yet (the MPEG program stream sizes its mux rate and buffer from them);
//  - an MPEG transport stream gets the maximum delay kTransportStreamMaxDelay
//    when none was chosen (max_delay still at its default of -1).
// Call it after avcodec_open2 and avcodec_parameters_from_context, before
// avformat_write_header. All three must belong to one recording; nothing is
// kept. Returns 0, or AVERROR(ENOMEM) when side data could not be allocated
// (the stream may then hold part of it; it is released with Format).
int PrepareStreamForPlayers(AVFormatContext *Format, AVStream *Stream, const AVCodecContext *Encoder);

}  // namespace tormel

#endif
