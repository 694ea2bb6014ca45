// libswscale into an aligned BGR24 (or BGRA) buffer, then row by row into
// the picture, over the background where there is alpha.
#include "bgr_scaler.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel_cli {

namespace {

// Tells libswscale the source's range and matrix, for YUV and grey sources.
void SetSourceColour(SwsContext *Scaler, AVPixelFormat Format, const SourceColour &Colour) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    // RGB sources carry no YUV matrix or range to set, so the scaler's defaults stay.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return;
    int *inverse = nullptr, *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The current settings are read first because the setter below replaces them all: the
    // destination side, brightness, contrast and saturation go back unchanged, and srcRange keeps
    // the scaler's value when Colour names no range.
    if (sws_getColorspaceDetails(Scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    if (Colour.range == AVCOL_RANGE_JPEG) srcRange = 1;
    else if (Colour.range == AVCOL_RANGE_MPEG) srcRange = 0;
    const int *coefficients = sws_getCoefficients(Colour.matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT
                                                                                        : Colour.matrix);
    sws_setColorspaceDetails(Scaler, coefficients, srcRange, table, dstRange, brightness, contrast, saturation);
}

// One BGRA row over the background (red, green, blue) into a BGR24 row.
void Composite(const uint8_t *Bgra, const uint8_t *Background, int Width, uint8_t *Bgr) {
    for (int x = 0; x < Width; ++x, Bgra += 4, Bgr += 3) {
        // Adding 127 rounds the division by 255 to nearest. Alpha 128 with 200 over 100 gives
        // (25600 + 12700 + 127) / 255 = 150. Background is stored red first and the output blue
        // first, hence the crossed indices.
        const unsigned a = Bgra[3], under = 255 - a;
        Bgr[0] = static_cast<uint8_t>((Bgra[0] * a + Background[2] * under + 127) / 255);
        Bgr[1] = static_cast<uint8_t>((Bgra[1] * a + Background[1] * under + 127) / 255);
        Bgr[2] = static_cast<uint8_t>((Bgra[2] * a + Background[0] * under + 127) / 255);
    }
}

}  // namespace

bool BgrScaler::Scale(const uint8_t *const Data[], const int Linesize[], int W, int H, AVPixelFormat Format,
                      int Width, int Height, tormel::Bitmap &Out, int X, int Y, const SourceColour &Colour) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Format);
    // Without a background the target is plain BGR24 and the alpha is dropped, so Composite runs
    // only when both are present.
    const bool alpha = Colour.background && desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    const AVPixelFormat target = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // sws_getCachedContext either returns the context passed in or frees it and makes a new one,
    // so ownership is released before the call and taken back from its result.
    scaler_.reset(sws_getCachedContext(scaler_.release(), W, H, Format, Width, Height, target, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr));
    if (!scaler_) return false;
    // Applied on each call, since a reused context may have been set up for another matrix.
    SetSourceColour(scaler_.get(), Format, Colour);
    if (!buffer_ || buffer_->width != Width || buffer_->height != Height || buffer_->format != target) {
        buffer_.reset(av_frame_alloc());
        if (!buffer_) return false;
        buffer_->format = target;
        buffer_->width = Width;
        buffer_->height = Height;
        if (av_frame_get_buffer(buffer_.get(), 0) < 0) {
            // The frame already carries the wanted size and format, so keeping it would make the
            // next call take it for a usable buffer.
            buffer_.reset();
            return false;
        }
    }
    // sws_scale returns the number of rows written. Out is still untouched here, so a short result
    // leaves the picture as it was.
    if (sws_scale(scaler_.get(), Data, Linesize, 0, H, buffer_->data, buffer_->linesize) != Height) return false;
    const size_t rowBytes = static_cast<size_t>(Width) * 3;
    for (int y = 0; y < Height; ++y) {
        const uint8_t *src = buffer_->data[0] + static_cast<ptrdiff_t>(y) * buffer_->linesize[0];
        // X counts pixels of three bytes. Nothing here clips, so the caller must keep the area
        // inside Out.
        uint8_t *dst = Out.row(Y + y) + static_cast<size_t>(X) * 3;
        if (alpha) Composite(src, Colour.background, Width, dst);
        else std::memcpy(dst, src, rowBytes);
    }
    return true;
}

}  // namespace tormel_cli
