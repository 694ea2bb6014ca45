// Owning pointers for FFmpeg's objects: one deleter per type, each calling
// the release that also clears the pointer it is given. A null pointer is
// fine for every one of them.
#ifndef TORMEL_FFMPEG_PTR_H
#define TORMEL_FFMPEG_PTR_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tormel {

struct FFmpegDeleter {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
    void operator()(AVPacket *p) const { av_packet_free(&p); }
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
    void operator()(SwsContext *p) const { sws_freeContext(p); }
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
    void operator()(AVDictionary *p) const { av_dict_free(&p); }
    void operator()(uint8_t *p) const { av_free(p); }  // memory from av_malloc
    // An output context: closes the file it opened (when the format writes
    // one itself and the context is not the owner's, AVFMT_FLAG_CUSTOM_IO),
    // then frees the context with its streams.
    void operator()(AVFormatContext *p) const {
        if (p && p->oformat && !(p->oformat->flags & AVFMT_NOFILE) && !(p->flags & AVFMT_FLAG_CUSTOM_IO))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};

// An input context: closes its file and frees it with its streams. Apart from
// FFmpegDeleter because an input and an output context share one type.
struct InputContextDeleter {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};

using FramePtr = std::unique_ptr<AVFrame, FFmpegDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, FFmpegDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FFmpegDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, FFmpegDeleter>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FFmpegDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, FFmpegDeleter>;
using BytesPtr = std::unique_ptr<uint8_t, FFmpegDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, FFmpegDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

}  // namespace tormel

#endif
