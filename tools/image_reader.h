// Reading one image file into a 24-bit picture with FFmpeg's decoders.
#ifndef TORMEL_CLI_IMAGE_READER_H
#define TORMEL_CLI_IMAGE_READER_H

#include <string>

#include "bgr_scaler.h"
#include "ffmpeg_ptr.h"
#include "orientation.h"
#include "tormel/bitmap.hpp"
#include "video_shape.h"

namespace tormel_cli {

// Seconds one ImageReader has spent, added up over its calls to Read.
struct ReadTimes {
    double decode = 0;  // opening and decoding (Read: and converting to BGR24)
    double turn = 0;    // turning and mirroring (Orient)
    double fit = 0;     // ReadShaped: scaling the decoded picture into its area and the video's size
};

// What ReadShaped did to a picture.
struct ShapedRead {
    int32_t width = 0, height = 0;    // its size as shown, at full size
    Shaping shaping = Shaping::Kept;  // as ShapePicture would have brought it to the video's size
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

    // Read, then ShapePicture into S's size, the same picture in fewer
    // steps: the decoder's own picture is scaled straight into its fitted
    // area (FitInto of its size as shown) and turned afterwards, and a JPEG
    // photo shrunk by half or more is decoded at a reduced size
    // (JpegReduction). Out is of S's size unless Shaped says Failed, which
    // leaves it unchanged. False, Why and Out as Read's.
    bool ReadShaped(const std::string &Path, const VideoShape &S, tormel::Bitmap &Out, ShapedRead &Shaped,
                    std::string &Why);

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
    // Into frame_; with Shape, a JPEG at the reduction its fit allows
    // (Reduction, with Stored its stored size).
    bool DecodeFile(const std::string &Path, const VideoShape *Shape, int &Reduction, int32_t (&Stored)[2],
                    std::string &Why);
    bool Decode(AVFormatContext *Input, int Stream, AVCodecContext *Decoder, bool Held, std::string &Why);
    bool Usable(std::string &Why) const;
    Orientation TurnOfFrame() const;
    SourceColour ColourOfFrame() const;
    bool Convert(tormel::Bitmap &Out, std::string &Why);
    bool Fit(const VideoShape &S, const int32_t (&Stored)[2], tormel::Bitmap &Out, ShapedRead &Shaped,
             std::string &Why);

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
