// Buffers recycled from picture to picture: the encoder's picture, which an
// encoder may still hold when the next picture arrives, and the packets of
// raw pictures. Nothing is allocated per picture once the pools are warm.
#ifndef TORMEL_BUFFER_POOL_H
#define TORMEL_BUFFER_POOL_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace tormel {

// A pool of buffers the size of Model's one buffer, to give Model's layout
// new storage. Null when Model's planes lie in more than one buffer, or on
// failure; release with av_buffer_pool_uninit.
AVBufferPool *PicturePoolAlloc(const AVFrame *Model);

// Makes Frame writable. When the encoder still holds its buffer, Frame gets
// another one from Pool (or, with a null Pool, a copy as
// av_frame_make_writable makes it) with the same layout; the old content is
// not carried over, since every picture is written whole. False on failure.
bool RenewPicture(AVFrame *Frame, AVBufferPool *Pool);

// A pool for packets of one raw picture of Ctx's size and format (padding
// included); null on failure.
AVBufferPool *PacketPoolAlloc(const AVCodecContext *Ctx);

// The encoder's get_encode_buffer for raw pictures: a buffer of the packet
// pool in Ctx->opaque when the packet fits it, else libavcodec's default.
// Safe to call from the encoder's threads at once.
int GetPooledPacketBuffer(AVCodecContext *Ctx, AVPacket *Pkt, int Flags);

}  // namespace tormel

#endif
