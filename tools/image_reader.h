// Reading one image file into a 24-bit picture with FFmpeg's decoders.
#ifndef TORMEL_CLI_IMAGE_READER_H
#define TORMEL_CLI_IMAGE_READER_H

#include <string>

#include "bgr_scaler.h"
#include "ffmpeg_handles.h"
#include "tormel/bitmap.hpp"

namespace tormel_cli {

class ImageReader {
public:
    ImageReader();

    // Decodes the first picture of the file Path (any still-image format the
    // installed FFmpeg reads) into Out: 24 bits per pixel, blue, green, red,
    // at the image's own size. False when Path is not a readable image; Why
    // then says what went wrong and Out is unchanged.
    bool Read(const std::string &Path, tormel::Bitmap &Out, std::string &Why);

private:
    bool Decode(AVFormatContext *Input, int Stream, AVCodecContext *Decoder, std::string &Why);
    bool Convert(tormel::Bitmap &Out, std::string &Why);

    PacketPtr packet_;
    FramePtr frame_;
    BgrScaler scaler_;
};

}  // namespace tormel_cli

#endif
