// Pools for the encoder's picture and for raw packets.
#include "buffer_pool.h"

#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace tormel {

AVBufferPool *PicturePoolAlloc(const AVFrame *Model) {
    // RenewPicture moves planes by their offset within buf[0], which works only when one buffer
    // holds them all.
    if (!Model->buf[0] || Model->buf[1]) return nullptr;
    return av_buffer_pool_init(Model->buf[0]->size, av_buffer_alloc);
}

bool RenewPicture(AVFrame *Frame, AVBufferPool *Pool) {
    if (av_frame_is_writable(Frame)) return true;
    if (!Pool) return av_frame_make_writable(Frame) >= 0;
    AVBufferRef *fresh = av_buffer_pool_get(Pool);
    if (!fresh) return false;
    const uint8_t *old = Frame->buf[0]->data;
    // Each plane keeps its offset from the buffer's start: one at old + 4096 ends up at
    // fresh->data + 4096. This has to come before the unref, which may free the memory old points
    // into.
    for (int i = 0; i < AV_NUM_DATA_POINTERS && Frame->data[i]; ++i)
        Frame->data[i] = fresh->data + (Frame->data[i] - old);
    av_buffer_unref(&Frame->buf[0]);
    Frame->buf[0] = fresh;
    return true;
}

// What a raw picture of the encoder's size takes, padding included.
static int RawPacketBytes(const AVCodecContext *Ctx) {
    const int bytes = av_image_get_buffer_size(Ctx->pix_fmt, Ctx->width, Ctx->height, 1);
    // Comparing against INT_MAX minus the padding keeps the sum from overflowing int; a failed
    // size gives -1 as well.
    return bytes < 0 || bytes > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE ? -1 : bytes + AV_INPUT_BUFFER_PADDING_SIZE;
}

AVBufferPool *PacketPoolAlloc(const AVCodecContext *Ctx) {
    const int bytes = RawPacketBytes(Ctx);
    return bytes < 0 ? nullptr : av_buffer_pool_init(static_cast<size_t>(bytes), av_buffer_alloc);
}

int GetPooledPacketBuffer(AVCodecContext *Ctx, AVPacket *Pkt, int Flags) {
    AVBufferPool *pool = static_cast<AVBufferPool *>(Ctx->opaque);
    const int bytes = RawPacketBytes(Ctx);
    // The pool's buffers were sized by the same function, padding included, so the payload may
    // take at most bytes minus the padding.
    if (!pool || Pkt->data || Pkt->buf || Pkt->size < 0 || bytes < 0 || Pkt->size > bytes - AV_INPUT_BUFFER_PADDING_SIZE)
        return avcodec_default_get_encode_buffer(Ctx, Pkt, Flags);
    Pkt->buf = av_buffer_pool_get(pool);
    if (!Pkt->buf) return AVERROR(ENOMEM);
    Pkt->data = Pkt->buf->data;
    return 0;
}

}  // namespace tormel
