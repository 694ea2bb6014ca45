// Conversion and scaling into 24-bit pictures with libswscale.
#ifndef TORMEL_CLI_BGR_SCALER_H
#define TORMEL_CLI_BGR_SCALER_H

#include "ffmpeg_ptr.h"
#include "tormel/bitmap.hpp"

namespace tormel_cli {

// How to read the colours of a source picture.
struct SourceColour {
    // Range and matrix of YUV and grey sources, as a decoded frame gives
    // them; unspecified leaves libswscale's choice for the pixel format
    // (full range for the yuvj formats and grey, limited for the other
    // YUV formats; the BT.601 matrix).
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    // Red, green and blue laid under the picture when its format has alpha
    // (straight, not premultiplied); nullptr ignores the alpha.
    const uint8_t *background = nullptr;
};

// Converts a picture of any pixel format into BGR24 at a given size and
// places it into a tormel::Bitmap. libswscale writes into a buffer of its
// own alignment first: some of its fast paths leave the ends of packed rows
// unwritten when the rows are not padded.
class BgrScaler {
public:
    // Scales the W x H picture Data/Linesize of Format to Width x Height and
    // copies it into Out at (X, Y); the area must lie inside Out. False when
    // libswscale refuses the formats or sizes.
    bool Scale(const uint8_t *const Data[], const int Linesize[], int W, int H, AVPixelFormat Format, int Width,
               int Height, tormel::Bitmap &Out, int X, int Y, const SourceColour &Colour = SourceColour());

private:
    tormel::SwsPtr scaler_;  // reused while sizes and formats stay the same
    tormel::FramePtr buffer_;   // reused while the target size and format stay the same
};

}  // namespace tormel_cli

#endif
