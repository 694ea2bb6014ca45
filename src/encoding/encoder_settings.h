// The settings an encoder is opened with: the library's defaults, what the
// container needs, the host's options, the pixel format and the colour tags,
// in that order. One place for every recording and for the benchmark's
// encoder-alone ceiling, so that both encode exactly alike.
#ifndef TORMEL_ENCODER_SETTINGS_H
#define TORMEL_ENCODER_SETTINGS_H

#include "recorder_options.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tormel {

// Configures Encoder (allocated for its encoder with avcodec_alloc_context3,
// not opened, with its size, time base and rate already set) for the
// container of Output (allocated, header not written):
//  - the defaults: for the five exports (Options.exports_defaults)
//    400 kbit/s, a GOP of 12 and H.264 at preset slow, crf 16 and
//    scenecut 40; for the recorder interface each encoder's rate control
//    and GOP (SetRateDefaults); for both YUV 4:2:0 where the encoder takes
//    it (else its first pixel format), MPEG-2 without B-pictures, MPEG-1
//    with the best macroblock decision, a thread per core (one for raw
//    pictures);
//  - the container's rules (ApplyEncoderRules) and its global header;
//  - each of Options.others, to the encoder where it knows the key, else to
//    Output's muxer;
//  - q or global_quality as a fixed quantiser (ApplyQuantiser);
//  - without a pixel_format option, a pixel format of the depth of
//    Options.layout where the encoder has one (DeepPixelFormat);
//  - the colours: the options' matrix, range, primaries and transfer, the
//    ones not given chosen to go with them, or the five exports' tags when
//    Options.exports_defaults (ChooseColours); the conversion from RGB
//    writes what the encoder is tagged with (ConversionColours).
// Throws Failure (TORMEL_E_OPTION) for a key neither knows, a value refused,
// rate-control options the encoder cannot use together, a protocol option
// (only local files are written), a pixel format the encoder does not list,
// or colours that cannot be converted or carried. Only Encoder and Output
// are changed.
void ConfigureEncoder(const RecorderOptions &Options, AVFormatContext *Output, AVCodecContext *Encoder);

}  // namespace tormel

#endif
