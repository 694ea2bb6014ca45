// The size a recording codes its pictures at: their own, or padded to even
// where the encoder needs it.
#include <algorithm>
#include <cstring>
#include <new>

#include "failure.h"
#include "geometry.h"
#include "recording.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

std::string SizeText(int64_t W, int64_t H) { return std::to_string(W) + "x" + std::to_string(H); }

}  // namespace

void Recorder::CheckPictureSize(const RecorderOptions &Options) const {
    if (Options.pad == PadChoice::Never && (width_ % 2 || height_ % 2))
        throw Failure(TORMEL_E_ARGUMENT, "the picture size " + SizeText(width_, height_) +
                                             " is not positive and even (with pad=0 odd sizes are refused)");
}

// Needs a Ctx that is not opened yet, with its codec and pixel format set. When no side grows it
// returns without touching the sizes, so Ctx and the encoded size must already hold the content
// size.
void Recorder::ChooseCodedSize(const RecorderOptions &Options, AVCodecContext *Ctx) {
    EvenNeed need = EvenSidesNeeded(Ctx->codec, Ctx->pix_fmt);
    if (Options.pad == PadChoice::Always) need.width = need.height = true;
    const int32_t w = content_width_, h = content_height_;
    // Adds the remainder, so 641x480 becomes 642x480 and even sides stay.
    const int32_t codedWidth = need.width ? w + w % 2 : w, codedHeight = need.height ? h + h % 2 : h;
    if (codedWidth == w && codedHeight == h) return;
    const char *format = av_get_pix_fmt_name(Ctx->pix_fmt);
    const std::string why = Options.pad == PadChoice::Always
                                ? std::string("pad=1")
                                : encoder_name_ + " codes " + (format ? format : "?") + " at even sizes only";
    // Even pad=1 fails here when the pixel format is one whose edges cannot be repeated.
    if (Options.pad == PadChoice::Never || !CanRepeatEdges(Ctx->pix_fmt))
        throw Failure(TORMEL_E_UNSUPPORTED, "the size " + SizeText(w, h) + " cannot be coded: " + why);
    Ctx->width = encoded_width_ = codedWidth;
    Ctx->height = encoded_height_ = codedHeight;
    const char *repeated = codedWidth != w ? codedHeight != h ? "column and row" : "column" : "row";
    AddNote("size: " + SizeText(w, h) + " padded to " + SizeText(codedWidth, codedHeight) + ", the last " +
            repeated + " repeated (" + why + ")");
}

// True when the pictures are padded but not scaled. The extra column or row is then added to the
// source by PaddedRows; with scaling, PadPicture adds it after the conversion.
bool Recorder::PadsSource() const {
    return (encoded_width_ != content_width_ || encoded_height_ != content_height_) && content_width_ == width_ &&
           content_height_ == height_;
}

// Without scaling, a padded 641x481 picture is converted from 642x482 to 642x482. With scaling,
// the converter writes the content size only and leaves the edge to PadPicture.
PictureConverterPtr Recorder::NewConverter(enum AVPixelFormat From) const {
    const bool source = PadsSource();
    return PictureConverterAlloc(source ? encoded_width_ : width_, source ? encoded_height_ : height_, From,
                                 source ? encoded_width_ : content_width_, source ? encoded_height_ : content_height_,
                                 encoder_->Context()->pix_fmt, 0, colours_);
}

// Must follow the conversion, since it repeats edges of the converted content.
void Recorder::PadPicture() {
    if ((encoded_width_ != content_width_ || encoded_height_ != content_height_) && !PadsSource())
        RepeatEdges(picture_.get(), content_width_, content_height_);
}

// Returns a packed copy in padded_rows_, valid until the next call, and changes Stride to match
// it. Close throws, so a failed size or allocation never reaches the copying.
const uint8_t *Recorder::PaddedRows(const uint8_t *Top, ptrdiff_t &Stride, int Bytes) {
    size_t row = 0, all = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(encoded_width_), static_cast<size_t>(Bytes), &row) ||
        __builtin_mul_overflow(row, static_cast<size_t>(encoded_height_), &all))
        Close(Failure(TORMEL_E_NOMEM, "the padded picture's size overflows"));
    try {
        padded_rows_.resize(all);
    } catch (const std::bad_alloc &) {
        Close(Failure(TORMEL_E_NOMEM, "out of memory for the padded picture"));
    }
    const size_t given = static_cast<size_t>(width_) * static_cast<size_t>(Bytes);
    for (int32_t y = 0; y < encoded_height_; ++y) {
        // Rows past the last one read the last again. The offset is signed because Stride may be
        // negative.
        const uint8_t *from = Top + static_cast<ptrdiff_t>(std::min(y, height_ - 1)) * Stride;
        uint8_t *to = padded_rows_.data() + static_cast<size_t>(y) * row;
        std::memcpy(to, from, given);
        // At 641 pixels of 3 bytes padded to 642, given is 1923 and row 1926, so one pass copies
        // bytes 1920 to 1922 behind themselves.
        for (size_t x = given; x < row; x += static_cast<size_t>(Bytes)) std::memcpy(to + x, from + given - Bytes, Bytes);
    }
    Stride = static_cast<ptrdiff_t>(row);
    return padded_rows_.data();
}

}  // namespace tormel
