// libswscale into an aligned BGR24 buffer, then row by row into the picture.
#include "bgr_scaler.h"

#include <cstring>

namespace tormel_cli {

bool BgrScaler::Scale(const uint8_t *const Data[], const int Linesize[], int W, int H, AVPixelFormat Format,
                      int Width, int Height, tormel::Bitmap &Out, int X, int Y) {
    scaler_.reset(sws_getCachedContext(scaler_.release(), W, H, Format, Width, Height, AV_PIX_FMT_BGR24,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    if (!buffer_ || buffer_->width != Width || buffer_->height != Height) {
        buffer_.reset(av_frame_alloc());
        if (!buffer_) return false;
        buffer_->format = AV_PIX_FMT_BGR24;
        buffer_->width = Width;
        buffer_->height = Height;
        if (av_frame_get_buffer(buffer_.get(), 0) < 0) {
            buffer_.reset();
            return false;
        }
    }
    if (sws_scale(scaler_.get(), Data, Linesize, 0, H, buffer_->data, buffer_->linesize) != Height) return false;
    const size_t rowBytes = static_cast<size_t>(Width) * 3;
    for (int y = 0; y < Height; ++y)
        std::memcpy(Out.row(Y + y) + static_cast<size_t>(X) * 3,
                    buffer_->data[0] + static_cast<ptrdiff_t>(y) * buffer_->linesize[0], rowBytes);
    return true;
}

}  // namespace tormel_cli
