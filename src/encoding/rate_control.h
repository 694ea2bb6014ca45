// How an encoder's rate is controlled: the recorder interface's defaults for
// each encoder, and the host's own rate-control options in their place.
#ifndef TORMEL_RATE_CONTROL_H
#define TORMEL_RATE_CONTROL_H

#include <string>

#include "recorder_options.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tormel {

// Sets Encoder's rate control and GOP for the recorder interface (Encoder
// allocated for its encoder, time base and rate set, not opened):
//  - where Options give none of b, crf, qp, global_quality or q, the
//    encoder's default: a constant quality (crf for libx264, libx265,
//    libvpx, libvpx-vp9, libaom-av1, libsvtav1; a fixed quantiser for
//    FFmpeg's MPEG-1/2/4, H.263 and MJPEG family), else a bit rate by the
//    picture size and rate;
//  - where they give one, only the defaults it does not conflict with: a bit
//    rate drops the default quality, a crf, qp or quantiser the default bit
//    rate;
//  - a key picture about every ten seconds unless Options give g.
// The speed defaults (libx264's preset, libaom's cpu-used) are set here too,
// as the host's options replace them. Options' own values are applied
// later, by the caller. Throws Failure (TORMEL_E_OPTION) naming both keys for
// a combination the encoder cannot use (libx264 with a bit rate and a crf,
// a quantiser with a bit rate, ...), or q for an encoder that takes its
// quality as crf.
void SetRateDefaults(const RecorderOptions &Options, AVCodecContext *Encoder);

// Called once the host's options are applied: a quantiser given as q or
// global_quality makes the encoder code at that fixed quantiser, as the
// ffmpeg command's -q does.
void ApplyQuantiser(const RecorderOptions &Options, AVCodecContext *Encoder);

// The rate control Configured (after ConfigureEncoder) codes with, and
// whose choice it is, for the recording's notes: "crf 21, key picture
// every 250 (the library's defaults for libx264)", "bit rate 100000 (the
// host's b)".
std::string RateControlNote(const RecorderOptions &Options, const AVCodecContext *Configured);

}  // namespace tormel

#endif
