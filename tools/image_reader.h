// Reading one image file into a 24-bit picture with FFmpeg's decoders.
#ifndef TORMEL_CLI_IMAGE_READER_H
#define TORMEL_CLI_IMAGE_READER_H

#include <string>

#include "bgr_scaler.h"
#include "ffmpeg_ptr.h"
#include "tormel/bitmap.hpp"

namespace tormel_cli {

// Seconds one ImageReader has spent, added up over its calls to Read.
struct ReadTimes {
    double decode = 0;  // opening, decoding and converting to BGR24
    double turn = 0;    // turning and mirroring (Orient)
};

class ImageReader {
public:
    ImageReader();

    // Decodes the first picture of the file Path (any still-image format the
    // installed FFmpeg reads) into Out: 24 bits per pixel, blue, green, red,
    // as it is meant to be shown: turned or mirrored as the decoder's display
    // matrix (a photo's EXIF orientation) says, its colours read with the
    // range and matrix the decoder reports, transparent pixels over the
    // background. False when Path is not a readable image, or the decoder
    // reports the picture damaged; Why then says what went wrong and Out is
    // unchanged.
    bool Read(const std::string &Path, tormel::Bitmap &Out, std::string &Why);

    // The colour under transparent pixels: red, green, blue (black unless set).
    void SetBackground(const uint8_t Rgb[3]);

    // Reading a file stops when Stop returns non-zero (libavformat's
    // interrupt callback: it is asked, with Opaque, while waiting on a slow
    // file, a FIFO).
    void StopWhen(int (*Stop)(void *), void *Opaque = nullptr) {
        stop_ = Stop;
        stopOpaque_ = Opaque;
    }

    // The time spent so far.
    const ReadTimes &times() const { return times_; }

private:
    bool ReadFile(const std::string &Path, tormel::Bitmap &Out, std::string &Why);
    bool Decode(AVFormatContext *Input, int Stream, AVCodecContext *Decoder, std::string &Why);
    bool Convert(tormel::Bitmap &Out, std::string &Why);

    tormel::PacketPtr packet_;
    tormel::FramePtr frame_;
    BgrScaler scaler_;
    uint8_t background_[3] = {0, 0, 0};
    int (*stop_)(void *) = nullptr;
    void *stopOpaque_ = nullptr;
    ReadTimes times_;
};

}  // namespace tormel_cli

#endif
