// Whether an opened encoder's stream headers (extradata) are whole.
#ifndef TORMEL_STREAM_HEADERS_H
#define TORMEL_STREAM_HEADERS_H

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tormel {

// False when Encoder, opened with global headers, gave H.264 headers that
// lack a sequence or a picture parameter set. FFmpeg's libx264 wrapper does
// not look at the result of x264_encoder_headers, so an allocation that
// fails inside it opens the encoder with headers no decoder can use, and
// every picture of the file is lost. Other codecs, and encoders whose
// headers go with the pictures: true.
bool StreamHeadersComplete(const AVCodecContext *Encoder);

}  // namespace tormel

#endif
