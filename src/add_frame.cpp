// Recording one picture, and the encode-and-write loop that the finishing
// shares.
#include <cstring>

#include "rational.h"
#include "recording.h"

namespace tormel {

int WritePendingPackets() {
    for (;;) {
        int ret = avcodec_receive_packet(AVCodecContextPtr, AVPacketPtr);
        if (ret < 0) return ret;  // AVERROR(EAGAIN) and AVERROR_EOF are the normal ends
        // Each picture lasts one unit of the time base. Encoders that hold
        // pictures back leave the duration unset, and MP4 would then give the
        // last picture no time at all, so players drop it.
        if (AVPacketPtr->duration <= 0) AVPacketPtr->duration = 1;
        av_packet_rescale_ts(AVPacketPtr, AVCodecContextPtr->time_base, AVStreamPtr->time_base);
        AVPacketPtr->stream_index = AVStreamPtr->index;
        ret = av_interleaved_write_frame(AVFormatContextPtr, AVPacketPtr);
        av_packet_unref(AVPacketPtr);
        if (ret < 0) return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? AVERROR(EIO) : ret;
    }
}

// Copies the host's rows into the BGR24 picture, top row first.
static void CopyRows(TBitmap *Bitmap) {
    const int32_t rowBytes = CheckedMul(rFrameWidth, 3);
    uint8_t *BytePtr = AVFrame24bitRGBPtr->data[0];
    for (int32_t i = 0; i < rFrameHeight; ++i) {
        const uint8_t *row = Bitmap->ScanLine(Bitmap->Self, i);
        if (!row) throw EAddFrame();
        std::memcpy(BytePtr, row, static_cast<size_t>(rowBytes));
        BytePtr += AVFrame24bitRGBPtr->linesize[0];
    }
}

int32_t AddFrame(TBitmap *Bitmap, int32_t FrameCount) {
    if (!Bitmap || !Bitmap->SetPixelFormat || !Bitmap->Height || !Bitmap->Width || !Bitmap->ScanLine ||
        !RecordingOpen())
        return -6;
    // Numbers must increase. Encoders take a repeated or smaller one, and
    // the container then refuses its packet when the encoder hands it over,
    // which during the final drain would lose it and every picture after it.
    if (FrameCount <= LastFrameCount) return -6;
    try {
        if (av_frame_make_writable(AVFramePtr) < 0) throw EAddFrame();
        if (!Bitmap->SetPixelFormat(Bitmap->Self, 24)) throw EAddFrame();
        // A picture of another size would not fit the frame buffers: refused,
        // the recording goes on.
        if (Bitmap->Height(Bitmap->Self) != rFrameHeight || Bitmap->Width(Bitmap->Self) != rFrameWidth) return -6;
        CopyRows(Bitmap);

        sws_scale(SwsContextPtr, AVFrame24bitRGBPtr->data, AVFrame24bitRGBPtr->linesize, 0,
                  AVCodecContextPtr->height, AVFramePtr->data, AVFramePtr->linesize);
        AVFramePtr->pts = FrameCount;

        if (avcodec_send_frame(AVCodecContextPtr, AVFramePtr) < 0) return -6;  // refused; recording goes on
        LastFrameCount = FrameCount;
        int ret = WritePendingPackets();
        if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) throw EAddFrame();
        return ret;
    } catch (...) {
        // Keep what was recorded: finish the file as far as it goes.
        WriteFile();
        return -6;
    }
}

}  // namespace tormel
