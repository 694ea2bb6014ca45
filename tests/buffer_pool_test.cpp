// The picture pool: new storage only while someone else holds the old, the
// same layout, nothing written into a buffer still held.
#include <gtest/gtest.h>

#include <cstring>

#include "buffer_pool.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using namespace tormel;

namespace {

AVFrame *NewFrame(AVPixelFormat Format, int Width, int Height) {
    AVFrame *f = av_frame_alloc();
    f->format = Format;
    f->width = Width;
    f->height = Height;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    return f;
}

}  // namespace

TEST(BufferPoolTest, RenewPictureKeepsLayoutAndLeavesHeldBuffersAlone) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24};
    for (AVPixelFormat format : formats)
        for (bool pooled : {true, false}) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + (pooled ? " pooled" : " without a pool"));
            AVFrame *frame = NewFrame(format, 66, 34);
            AVBufferPool *pool = pooled ? PicturePoolAlloc(frame) : nullptr;
            if (pooled) {
                ASSERT_TRUE(pool);
            }

            // Writable: the same storage stays.
            const uint8_t *first = frame->data[0];
            ASSERT_TRUE(RenewPicture(frame, pool));
            EXPECT_EQ(frame->data[0], first);

            // Held elsewhere (as an encoder holds it): new storage with the
            // same layout, and the holder's picture keeps its bytes.
            std::memset(frame->data[0], 0x5a, frame->linesize[0]);
            AVFrame *held = av_frame_clone(frame);
            ASSERT_TRUE(RenewPicture(frame, pool));
            EXPECT_TRUE(av_frame_is_writable(frame));
            EXPECT_NE(frame->data[0], held->data[0]);
            for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
                EXPECT_EQ(frame->linesize[p], held->linesize[p]);
                EXPECT_EQ(frame->data[p] == nullptr, held->data[p] == nullptr);
                if (frame->data[p] && p > 0) {
                    EXPECT_EQ(frame->data[p] - frame->data[0], held->data[p] - held->data[0]);
                }
            }
            std::memset(frame->data[0], 0x11, frame->linesize[0]);
            EXPECT_EQ(held->data[0][0], 0x5a);

            av_frame_free(&held);

            // Storage of the pool that comes back is handed out again.
            held = av_frame_clone(frame);
            ASSERT_TRUE(RenewPicture(frame, pool));
            const uint8_t *released = held->data[0];
            av_frame_free(&held);
            held = av_frame_clone(frame);
            ASSERT_TRUE(RenewPicture(frame, pool));
            if (pooled) {
                EXPECT_EQ(frame->data[0], released);
            }
            av_frame_free(&held);
            av_frame_free(&frame);
            av_buffer_pool_uninit(&pool);
        }
}

TEST(BufferPoolTest, PicturePoolNeedsOneBufferForAllPlanes) {
    AVFrame *frame = NewFrame(AV_PIX_FMT_YUV420P, 64, 32);
    frame->buf[1] = av_buffer_ref(frame->buf[0]);  // planes in two buffers
    EXPECT_EQ(PicturePoolAlloc(frame), nullptr);
    av_frame_free(&frame);
}
