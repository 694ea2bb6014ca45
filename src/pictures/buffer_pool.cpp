// A pool for the encoder's picture.
#include "buffer_pool.h"

namespace tormel {

AVBufferPool *PicturePoolAlloc(const AVFrame *Model) {
    // RenewPicture rebases every plane against buf[0] alone, so a second buffer rules a pool out.
    if (!Model->buf[0] || Model->buf[1]) return nullptr;
    return av_buffer_pool_init(Model->buf[0]->size, av_buffer_alloc);
}

bool RenewPicture(AVFrame *Frame, AVBufferPool *Pool) {
    if (av_frame_is_writable(Frame)) return true;
    if (!Pool) return av_frame_make_writable(Frame) >= 0;
    AVBufferRef *fresh = av_buffer_pool_get(Pool);
    // Frame is still untouched here.
    if (!fresh) return false;
    const uint8_t *old = Frame->buf[0]->data;
    // Each plane keeps its offset into the buffer: one at old + 4096 moves to fresh->data + 4096,
    // so the linesizes still hold.
    for (int i = 0; i < AV_NUM_DATA_POINTERS && Frame->data[i]; ++i)
        Frame->data[i] = fresh->data + (Frame->data[i] - old);
    av_buffer_unref(&Frame->buf[0]);
    Frame->buf[0] = fresh;
    return true;
}

}  // namespace tormel
