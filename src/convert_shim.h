// Temporary: the converter interface over the band converter.
#ifndef TORMEL_CONVERT_SHIM_H
#define TORMEL_CONVERT_SHIM_H
#include "convert.h"
#include "tormel.h"
namespace tormel {
struct PictureConverter;
// Returns null on failure; otherwise the caller frees the result with PictureConverterFree. Bands
// counts only for BGR24 at unchanged size.
PictureConverter *PictureConverterAlloc(int SrcWidth, int SrcHeight, enum AVPixelFormat SrcFormat, int DstWidth,
                                        int DstHeight, enum AVPixelFormat DstFormat, int Bands = 0);
void PictureConverterFree(PictureConverter **Converter);
bool ConvertRows(PictureConverter *Converter, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Dst);
// False when the bitmap gives no row or the conversion fails.
bool ConvertHostPicture(PictureConverter *Converter, TBitmap *Bitmap, AVFrame *Dst);
}  // namespace tormel
#endif
