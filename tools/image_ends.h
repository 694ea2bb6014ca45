// Whether an image file's data is whole, for the formats whose FFmpeg
// decoders give a picture from a cut file without a word: the missing part
// comes out black or as the last colour repeated.
#ifndef TORMEL_CLI_IMAGE_ENDS_H
#define TORMEL_CLI_IMAGE_ENDS_H

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace tormel_cli {

// What is missing from the coded image Data (Size bytes, the whole file) of
// codec Codec: "it ends before its end marker", ...; empty when nothing is
// known to be missing, and for every other codec.
//   QOI: the file ends with the 8-byte end marker.
//   OpenEXR (scan lines, one part): every chunk of the offset table lies
//   inside the data.
std::string MissingData(AVCodecID Codec, const uint8_t *Data, size_t Size);

}  // namespace tormel_cli

#endif
