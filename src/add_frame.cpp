// Recording one picture, and the encode-and-write loop that the finishing
// shares.
#include <cstdint>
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

// Asks the host for each row once. When the rows lie evenly spaced, top row
// first, one after another without overlapping, Top and Stride give them
// all and nothing is copied; otherwise the rows are copied into the BGR24
// picture, which Top and Stride then describe. A row the host cannot give
// fails.
static void LocateRows(TBitmap *Bitmap, const uint8_t *&Top, ptrdiff_t &Stride) {
    const intptr_t rowBytes = CheckedMul(rFrameWidth, 3);
    uint8_t *const copy = AVFrame24bitRGBPtr->data[0];
    const ptrdiff_t copyStride = AVFrame24bitRGBPtr->linesize[0];
    Top = Bitmap->ScanLine(Bitmap->Self, 0);
    if (!Top) throw EAddFrame();
    const intptr_t top = reinterpret_cast<intptr_t>(Top);
    intptr_t stride = rowBytes;
    bool even = true;
    for (int32_t i = 1; i < rFrameHeight; ++i) {
        const uint8_t *row = Bitmap->ScanLine(Bitmap->Self, i);
        if (!row) throw EAddFrame();
        if (even) {
            const intptr_t at = reinterpret_cast<intptr_t>(row);
            if (i == 1) stride = at - top;
            if (stride >= rowBytes && stride <= INT32_MAX &&
                static_cast<int64_t>(at - top) == static_cast<int64_t>(stride) * i)
                continue;
            // Not even after all: the rows so far go into the copy too.
            even = false;
            for (int32_t k = 0; k < i; ++k)
                std::memcpy(copy + k * copyStride, Top + k * stride, static_cast<size_t>(rowBytes));
        }
        std::memcpy(copy + i * copyStride, row, static_cast<size_t>(rowBytes));
    }
    if (!even) {
        Top = copy;
        stride = copyStride;
    }
    Stride = stride;
}

// Converts the host's picture into the encoder's picture. In bands, the
// converter reads evenly spaced host rows where they are; otherwise the rows
// are copied into the BGR24 picture first.
static void ConvertPicture(TBitmap *Bitmap) {
    if (BandConverterPtr) {
        const uint8_t *top;
        ptrdiff_t stride;
        LocateRows(Bitmap, top, stride);
        if (!BandConvert(BandConverterPtr, top, stride, AVFrame24bitRGBPtr, AVFramePtr)) throw EAddFrame();
        return;
    }
    CopyRows(Bitmap);
    sws_scale(SwsContextPtr, AVFrame24bitRGBPtr->data, AVFrame24bitRGBPtr->linesize, 0, AVCodecContextPtr->height,
              AVFramePtr->data, AVFramePtr->linesize);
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
        if (!RenewPicture(AVFramePtr, PicturePoolPtr)) throw EAddFrame();
        if (!Bitmap->SetPixelFormat(Bitmap->Self, 24)) throw EAddFrame();
        // A picture of another size would not fit the frame buffers: refused,
        // the recording goes on.
        if (Bitmap->Height(Bitmap->Self) != rFrameHeight || Bitmap->Width(Bitmap->Self) != rFrameWidth) return -6;
        ConvertPicture(Bitmap);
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
