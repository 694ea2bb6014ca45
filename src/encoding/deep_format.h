// The encoder's pixel format for pictures of more than 8 bits per
// component, and the line of the notes that tells the depth kept.
#ifndef TORMEL_DEEP_FORMAT_H
#define TORMEL_DEEP_FORMAT_H

#include <string>

#include "pixel_layouts.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tormel {

// The pixel format Codec codes pictures of Layout in, given Chosen, the
// format chosen for 8-bit pictures. For a Layout of 8 bits, or a Chosen that
// already has more (ProRes), or an encoder without a list: Chosen.
// A lossless encoder (FFV1, PNG, TIFF) gets the picture's own model at 16
// bits when it lists one: grey for grey layouts, RGB for the others (alpha
// is not recorded), the first the encoder lists. Any other encoder gets
// Chosen's model (the same components, subsampling, RGB or YUV, packing) at
// the least depth above 8 it lists: the 10 bits players decode
// (yuv420p10le for libx264, libx265, libvpx-vp9, libaom-av1, libsvtav1).
// Chosen when the encoder lists none: the pictures are then reduced to 8
// bits with rounding.
enum AVPixelFormat DeepPixelFormat(const AVCodec *Codec, enum AVPixelFormat Chosen, const PixelLayout &Layout);

// The line of the notes for pictures of Layout coded in Encoder's pixel
// format: "pixels: gray16 pictures kept at 16 bits (gray16le)", "pixels:
// rgb48 pictures kept at 10 bits (yuv420p10le)", "pixels: rgb48 pictures
// reduced to 8 bits with rounding: mpeg4 takes no pixel format of more than
// 8 bits". Empty for a Layout of 8 bits.
std::string DepthNote(const PixelLayout &Layout, const AVCodecContext *Encoder, bool ChosenByOption);

}  // namespace tormel

#endif
