// The exports, the recording variables, the release and the finishing.
#include "recording.h"

namespace tormel {

int32_t rFrameHeight = 0;
int32_t rFrameWidth = 0;
double rFrameRate = 0.0;

const AVOutputFormat *AVOutputFormatPtr = nullptr;
AVFormatContext *AVFormatContextPtr = nullptr;
AVStream *AVStreamPtr = nullptr;
AVCodecContext *AVCodecContextPtr = nullptr;
AVFrame *AVFramePtr = nullptr;
AVFrame *AVFrame24bitRGBPtr = nullptr;
SwsContext *SwsContextPtr = nullptr;
AVPacket *AVPacketPtr = nullptr;
BandConverter *BandConverterPtr = nullptr;
AVBufferPool *PicturePoolPtr = nullptr;
int64_t LastFrameCount = INT64_MIN;

bool RecordingOpen() {
    return SwsContextPtr || BandConverterPtr || AVFrame24bitRGBPtr || AVFramePtr || AVCodecContextPtr ||
           AVFormatContextPtr || AVPacketPtr || PicturePoolPtr;
}

void MemFree() {
    BandConverterFree(&BandConverterPtr);
    sws_freeContext(SwsContextPtr);
    SwsContextPtr = nullptr;
    av_frame_free(&AVFrame24bitRGBPtr);
    av_frame_free(&AVFramePtr);
    av_packet_free(&AVPacketPtr);
    avcodec_free_context(&AVCodecContextPtr);
    // A pool goes when its last buffer comes back, whoever holds it.
    av_buffer_pool_uninit(&PicturePoolPtr);
    if (AVFormatContextPtr) {
        // The output side of a container: close the file it opened (if it
        // writes one itself), then free the context with its stream.
        if (!(AVFormatContextPtr->oformat->flags & AVFMT_NOFILE)) avio_closep(&AVFormatContextPtr->pb);
        avformat_free_context(AVFormatContextPtr);
        AVFormatContextPtr = nullptr;
    }
}

void WriteFile() {
    if (!RecordingOpen()) return;  // an open recording has every handle set
    // The end-of-stream signal makes the encoder hand over the pictures it
    // still holds (look-ahead, reordering).
    if (avcodec_send_frame(AVCodecContextPtr, nullptr) >= 0) WritePendingPackets();
    av_write_trailer(AVFormatContextPtr);
    MemFree();
}

int32_t Version() { return 700; }

}  // namespace tormel

using namespace tormel;

extern "C" {

TORMEL_API bool FFwFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
                            bool IsCompressed) {
    try {
        return wFileName(FileName, FrameHeight, FrameWidth, FrameRate, IsCompressed);
    } catch (...) {
        // wFileName releases on its own failures; this only keeps an
        // allocation failure of its argument checks from reaching the host.
        return false;
    }
}

TORMEL_API int32_t FFAddFrame(TBitmap *Bitmap, int32_t FrameCount) {
    try {
        return AddFrame(Bitmap, FrameCount);
    } catch (...) {
        MemFree();
        return -6;
    }
}

TORMEL_API void FFWriteFile(void) {
    try {
        WriteFile();
    } catch (...) {
        MemFree();
    }
}

TORMEL_API void FFGetCodec(char16_t **CodecList) {
    try {
        GetCodec(CodecList);
    } catch (...) {
    }
}

TORMEL_API int32_t FFVersion(void) { return Version(); }

}  // extern "C"
