// Owners for the FFmpeg handles the command uses to read images: one
// release routine per handle type, each leaving nothing behind.
#ifndef TORMEL_CLI_FFMPEG_HANDLES_H
#define TORMEL_CLI_FFMPEG_HANDLES_H

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tormel_cli {

struct InputCloser {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};
struct DecoderFreer {
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext *p) const { sws_freeContext(p); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// FFmpeg's text for a status, such as "Invalid data found when processing input".
inline std::string StatusText(int Status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(Status, text, sizeof text);
    return text;
}

}  // namespace tormel_cli

#endif
