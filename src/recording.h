// The one recording: its variables, its failures and its release.
#ifndef TORMEL_RECORDING_H
#define TORMEL_RECORDING_H

#include <cstdint>
#include <exception>

#include "buffer_pool.h"
#include "convert.h"
#include "tormel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tormel {

// A step of opening a file failed.
struct EFileName : std::exception {
    const char *what() const noexcept override { return ""; }
};

// A step of recording a picture failed.
struct EAddFrame : std::exception {
    const char *what() const noexcept override { return ""; }
};

// Requested values of the recording.
extern int32_t rFrameHeight;
extern int32_t rFrameWidth;
extern double rFrameRate;

// FFmpeg handles. The owned ones are all null (no recording) or all set
// (open recording); MemFree is the only place that releases them.
extern const AVOutputFormat *AVOutputFormatPtr;  // static description, never freed
extern AVFormatContext *AVFormatContextPtr;      // owned; owns the stream and the output I/O
extern AVStream *AVStreamPtr;                    // inside AVFormatContextPtr
extern AVCodecContext *AVCodecContextPtr;        // owned
extern AVFrame *AVFramePtr;                      // owned; picture in the encoder's format
extern AVFrame *AVFrame24bitRGBPtr;              // owned; picture in BGR24, filled from the host
extern SwsContext *SwsContextPtr;                // owned; BGR24 -> encoder format, null with bands
extern AVPacket *AVPacketPtr;                    // owned; reused for every packet received
// Owned; converts in bands on several threads, in place of SwsContextPtr.
// Null in an open recording whose pictures are converted whole.
extern BandConverter *BandConverterPtr;
// Owned pool (av_buffer_pool_uninit) of new storage for AVFramePtr while
// the encoder still holds its buffer; null in an open recording that does
// without.
extern AVBufferPool *PicturePoolPtr;

// Number of the last picture the encoder took; INT64_MIN before the first,
// so that any 32-bit number can start a recording.
extern int64_t LastFrameCount;

// True when any owned handle is set.
bool RecordingOpen();

// Releases every owned handle that is set and clears it (joining the
// conversion threads). Safe with nothing open.
void MemFree();

// Receives every packet the encoder has ready and writes it to the file.
// Returns the status that ended the loop: AVERROR(EAGAIN) or AVERROR_EOF
// normally, another negative status when receiving or writing failed.
int WritePendingPackets();

// Drains the encoder, writes the trailer and releases the recording,
// ignoring their statuses. Does nothing with no recording open.
void WriteFile();

int32_t Version();
bool wFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
               bool IsCompressed);
int32_t AddFrame(TBitmap *Bitmap, int32_t FrameCount);
void GetCodec(char16_t **CodecList);

}  // namespace tormel

#endif
