/*
 * Converts packed pictures, given as rows in memory or fetched from a bitmap, into a caller's
 * AVFrame. Both entry points first copy the source into one frame the converter owns; FromCopy
 * then converts it in bands, or with a single sws_scale when there are none. That frame is shared
 * by the calls, so one converter serves one conversion at a time.
 */
#include "convert_shim.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace tormel {
struct PictureConverter {
    int w, h, bytes;
    BandConverter *bands = nullptr;
    SwsContext *sws = nullptr;
    AVFrame *copy = nullptr;
};

PictureConverter *PictureConverterAlloc(int SrcWidth, int SrcHeight, enum AVPixelFormat SrcFormat, int DstWidth,
                                        int DstHeight, enum AVPixelFormat DstFormat, int Bands) {
    PictureConverter *c = new PictureConverter;
    c->w = SrcWidth;
    c->h = SrcHeight;
    // Bytes of pixels in a row without padding: 15 for BGR24 five wide. The copy's linesize may be
    // larger.
    c->bytes = av_image_get_linesize(SrcFormat, SrcWidth, 0);
    if (SrcFormat == AV_PIX_FMT_BGR24 && SrcWidth == DstWidth && SrcHeight == DstHeight)
        c->bands = BandConverterAlloc(SrcWidth, SrcHeight, DstFormat, Bands);
    if (!c->bands)
        c->sws = sws_getContext(SrcWidth, SrcHeight, SrcFormat, DstWidth, DstHeight, DstFormat, SWS_BICUBIC, nullptr,
                                nullptr, nullptr);
    c->copy = NewPicture(SrcFormat, SrcWidth, SrcHeight);
    // Freeing also sets c to null, so a half-built converter is returned as null.
    if ((!c->bands && !c->sws) || !c->copy) PictureConverterFree(&c);
    return c;
}

void PictureConverterFree(PictureConverter **Converter) {
    PictureConverter *c = *Converter;
    if (!c) return;
    BandConverterFree(&c->bands);
    sws_freeContext(c->sws);
    av_frame_free(&c->copy);
    delete c;
    *Converter = nullptr;
}

static bool FromCopy(PictureConverter *c, AVFrame *Dst) {
    // The copy is both source and Padded, so Top is Padded's first row and BandConvert skips its
    // own copying.
    if (c->bands) return BandConvert(c->bands, c->copy->data[0], c->copy->linesize[0], c->copy, Dst);
    return sws_scale(c->sws, c->copy->data, c->copy->linesize, 0, c->h, Dst->data, Dst->linesize) > 0;
}

bool ConvertRows(PictureConverter *c, const uint8_t *Top, ptrdiff_t Stride, AVFrame *Dst) {
    for (int y = 0; y < c->h; ++y)
        std::memcpy(c->copy->data[0] + static_cast<ptrdiff_t>(y) * c->copy->linesize[0], Top + y * Stride,
                    static_cast<size_t>(c->bytes));
    return FromCopy(c, Dst);
}

bool ConvertHostPicture(PictureConverter *c, TBitmap *Bitmap, AVFrame *Dst) {
    for (int y = 0; y < c->h; ++y) {
        const uint8_t *row = Bitmap->ScanLine(Bitmap->Self, y);
        // Leaves before converting: Dst is untouched, though the copy may hold some new rows.
        if (!row) return false;
        std::memcpy(c->copy->data[0] + static_cast<ptrdiff_t>(y) * c->copy->linesize[0], row,
                    static_cast<size_t>(c->bytes));
    }
    return FromCopy(c, Dst);
}
}  // namespace tormel
