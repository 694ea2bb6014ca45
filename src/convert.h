// Converting BGR24 pictures into the encoder's pixel format on several
// cores, with the very bytes that one sws_scale of the whole picture gives.
#ifndef TORMEL_CONVERT_H
#define TORMEL_CONVERT_H

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tormel {

// A fixed set of bands of rows, each with its own converter and output rows;
// the first band is converted on the calling thread, each other one on a
// worker thread of its own that lives as long as the BandConverter.
//
// A band's converter sees the band with a margin of rows above and below and
// keeps only the band's rows, so every row comes out as in the whole-picture
// conversion (libswscale's own slice threading differs at slice borders).
struct BandConverter;

// A Width x Height picture in Format with its buffer; null on failure.
AVFrame *NewPicture(enum AVPixelFormat Format, int Width, int Height);

// Bands for Width x Height pictures into Format, one per core, up to Bands
// (0: as many as there are cores). Null when the format is not one of those
// known to convert identically in bands, when the picture is too small for
// two bands, or on failure: whole-picture conversion then serves.
BandConverter *BandConverterAlloc(int32_t Width, int32_t Height, enum AVPixelFormat Format, int Bands = 0);

// Stops and joins the workers, releases everything and clears *Converter.
// Safe with null.
void BandConverterFree(BandConverter **Converter);

// Number of bands.
int BandCount(const BandConverter *Converter);

// Converts the picture whose top row is at Top, rows Stride bytes apart
// (positive), into Dst. Padded is a BGR24 picture of the same size: when Top
// is not its first row, the band that holds the last rows copies its source
// rows there first, because libswscale may read a little past the end of a
// row and nothing lies past the host's last row. Returns false when a band
// failed.
bool BandConvert(BandConverter *Converter, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Padded, AVFrame *Dst);

}  // namespace tormel

#endif
