// Buffers recycled from picture to picture for the encoder's picture, which
// an encoder may still hold when the next picture arrives. Nothing is
// allocated per picture once the pool is warm.
#ifndef TORMEL_BUFFER_POOL_H
#define TORMEL_BUFFER_POOL_H

extern "C" {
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

}  // namespace tormel

#endif
