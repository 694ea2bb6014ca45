// The sound track's encoder: which one a container gets, and the settings
// it is opened with.
#ifndef TORMEL_AUDIO_ENCODER_H
#define TORMEL_AUDIO_ENCODER_H

#include <cstdint>
#include <string>

#include "ffmpeg_ptr.h"

namespace tormel {

// The encoder called Name, else the container's default audio encoder (a
// stable one where FFmpeg's own is experimental: libopus, libvorbis).
// Throws Failure: TORMEL_E_OPTION for an unknown or non-audio name,
// TORMEL_E_UNSUPPORTED when Output's container cannot hold it or holds no
// audio.
const AVCodec *ChooseAudioEncoder(const AVFormatContext *Output, const std::string &Name);

// An encoder context for Codec fed from Source (a decoder's or the host's
// rate and channels): the rate kept when the encoder takes it (else the
// nearest it lists), the channels kept (else stereo), its preferred sample
// format, Bitrate (0: a default for the codec). Throws Failure
// (TORMEL_E_NOMEM).
CodecContextPtr AudioEncoderContext(const AVCodec *Codec, int SourceRate, const AVChannelLayout &SourceLayout,
                                    int64_t Bitrate, bool GlobalHeader);

}  // namespace tormel

#endif
