// The colours of a recording: the YUV matrix and range the conversion from
// RGB uses, and the tags (matrix, range, primaries, transfer) that tell
// players so; one choice for both.
#ifndef TORMEL_COLOUR_CHOICE_H
#define TORMEL_COLOUR_CHOICE_H

#include <string>

#include "convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel {

// Chooses the colours of Encoder (its pixel format, size and the host's
// colour options colorspace, color_range, color_primaries, color_trc
// already set; a field still unspecified was not given) and sets all four
// fields. For YUV pixel formats:
//  - with ExportsDefaults: exactly the five exports' tags, the matrix
//    smpte170m and the range of the pixel format, primaries and transfer
//    unspecified (the options are the library's own there);
//  - otherwise each field given is kept, and the others follow the first
//    of matrix, primaries, transfer given that belongs to a known system
//    (colorspace=bt709 gives BT.709 primaries and transfer); with none,
//    BT.709 for pictures of HD size (HdPicture), BT.601 (smpte170m) for
//    smaller ones. The range is limited unless given, full for the
//    JPEG-range formats.
// Pixel formats without a matrix (RGB, grey, palette) keep what was given.
// Throws Failure
// (TORMEL_E_OPTION) naming the options when the conversion cannot write
// the matrix asked for, or the pixel format or the encoder cannot carry the
// range asked for, or full range would be written where neither the
// encoder's stream nor the container Format says so.
void ChooseColours(AVCodecContext *Encoder, const AVOutputFormat *Format, bool ExportsDefaults);

// The chosen colours as a line of the recording's notes ("colours: matrix
// bt709, range tv, primaries bt709, transfer bt709"); empty for a pixel
// format without a matrix.
std::string ColoursNote(const AVCodecContext *Encoder);

// True for pictures players take as HD, which they show with the BT.709
// matrix when a file does not say: at least 1280 wide or more than 576 high.
bool HdPicture(int Width, int Height);

// The matrix and range the conversion writes for Encoder's chosen colours;
// exact levels except for the five exports (ExportsDefaults), which keep
// libswscale's fast conversion and its bytes.
ConvertedColours ConversionColours(const AVCodecContext *Encoder, bool ExportsDefaults);

}  // namespace tormel

#endif
