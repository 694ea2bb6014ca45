// Converting pictures into the encoder's pixel format and size, on several
// cores where that gives the very bytes of one sws_scale of the whole
// picture, reading nothing beyond the rows the caller hands over.
#ifndef TORMEL_CONVERT_H
#define TORMEL_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tormel.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace tormel {

// A Width x Height picture in Format with its buffer; null on failure.
AVFrame *NewPicture(enum AVPixelFormat Format, int Width, int Height);

// The range libswscale gives the pixels it writes in Format, which the
// encoder's colour tags must state: full for the JPEG formats and grey,
// limited for other YUV (full, and meaningless, for RGB).
enum AVColorRange ConvertedRange(enum AVPixelFormat Format);

// The colours of the converted pictures: the YUV matrix and the range.
// AVCOL_SPC_UNSPECIFIED and AVCOL_RANGE_UNSPECIFIED keep libswscale's own:
// the BT.601 matrix, and the range ConvertedRange gives.
// With exact, libswscale's accurate conversion, whose levels are the
// equations' rounded; its fast conversion of BGR24 into YUV 4:2:0 gives
// levels up to one lower (about 3 levels of RGB once read back) in half the
// time.
struct ConvertedColours {
    enum AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    enum AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    bool exact = false;
};

// Converts pictures of SrcWidth x SrcHeight in SrcFormat (AV_PIX_FMT_BGR24,
// RGB24, BGRA, RGBA or GRAY8, or of 16 bits per component in the host's
// order: GRAY16, RGB48, BGR48, RGBA64 or BGRA64) into DstWidth x DstHeight
// pictures in DstFormat; when the sizes differ the picture is scaled with
// its aspect kept, centred, the rest black. In bands on worker threads where
// that converts identically. Alpha is dropped. 16-bit pictures keep their
// depth as far as DstFormat has it (KeepsDeepPixels); into a DstFormat of 8
// bits each component is reduced with rounding (v / 257 to the nearest)
// before libswscale converts it.
//
// Colours: RGB sources give the matrix and range of Colours, by default
// libswscale's BT.601 matrix, limited range (full range for the YUVJ
// formats); GRAY8 is full-range grey, written in the range of Colours. The
// black around a scaled picture is black in that range.
//
// The converter owns a padded copy of one source picture (allocated once),
// into which it copies the rows it must not hand to libswscale where they
// lie: libswscale's vector code reads up to some tens of bytes past the end
// of a row.
//
// Bands: a fixed set of bands of rows, each with its own libswscale context
// that sees the band with a margin of rows above and below and keeps only
// the band's rows, so that every row comes out as in the whole-picture
// conversion. Each band but one is converted on a worker thread of its own
// that lives as long as the converter. Bands are used for same-size
// conversions into the formats proved identical in bands, with at least 64
// rows per band; otherwise the whole picture is converted on the calling
// thread.
//
// Threading: one converter is used by one thread at a time; distinct
// converters are independent.
struct PictureConverter;

// Releases a converter: stops and joins its workers and frees everything.
struct PictureConverterDeleter {
    void operator()(PictureConverter *Converter) const;
};
using PictureConverterPtr = std::unique_ptr<PictureConverter, PictureConverterDeleter>;

// A converter, with one band per core up to Bands (0: as many as there are
// cores; 1: the whole picture on the calling thread), writing the colours of
// Colours (matrices of sws_getCoefficients; those it does not know give
// BT.601). Null when a size is not positive, a format is not supported, or on
// failure.
PictureConverterPtr PictureConverterAlloc(int SrcWidth, int SrcHeight, enum AVPixelFormat SrcFormat, int DstWidth,
                                          int DstHeight, enum AVPixelFormat DstFormat, int Bands = 0,
                                          ConvertedColours Colours = {});

// Number of bands the converter uses (1: the whole picture at once).
int PictureConverterBands(const PictureConverter *Converter);

// Converts the picture whose rows lie in one block of memory: row r starts
// at Top + r * Stride (Stride may be negative for bottom-up rows, and
// |Stride| is at least the row's bytes, SrcWidth times the bytes per pixel).
// Reads exactly the row bytes of each row, nothing else. Packed rows (|Stride|
// equal to the row's bytes, even width) are read where they lie, since what
// libswscale reads past a row's end is the next row; the rows near the
// block's end (the last rows, the first ones for a negative Stride), with the
// rest of their band, are copied into the padded picture first. Rows with
// gaps between them, or of odd width, are all copied first.
// Dst is a DstWidth x DstHeight picture in DstFormat; every pixel of it is
// written. Returns false when a band failed (Dst then holds a partial
// picture).
bool ConvertRows(PictureConverter *Converter, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Dst);

// Converts the host's picture, read through its ScanLine: BGR24 rows of
// SrcWidth * 3 bytes, each row valid only until the next ScanLine call. Each
// row is asked for exactly once per picture, top first, and copied as it
// arrives into the padded picture; bands start converting as soon as their
// rows are in. Only rows 0 .. SrcHeight - 1 are asked for, and only their
// SrcWidth * 3 bytes are read. Returns false when the converter's SrcFormat
// is not BGR24, when a row is NULL (no row after it is asked for) or when a
// band failed.
bool ConvertHostPicture(PictureConverter *Converter, TBitmap *Bitmap, AVFrame *Dst);

}  // namespace tormel

#endif
