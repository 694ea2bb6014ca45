// The options text of a recording: the library's own keys, and the rest
// for the encoder and the muxer.
#ifndef TORMEL_RECORDER_OPTIONS_H
#define TORMEL_RECORDER_OPTIONS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "pixel_layouts.h"
#include "sound_track_settings.h"

namespace tormel {

// When pictures are padded to an even size: where the encoder needs it
// (pad=auto, the default), always (pad=1), never (pad=0: an odd size is
// refused).
enum class PadChoice { WhereNeeded, Always, Never };

struct RecorderOptions {
    std::string codec;            // encoder by name; empty: the container's default
    std::string format;           // container by name; empty: from the file's extension
    int32_t width = 0, height = 0;  // encoded size; 0: the pictures' size
    bool fit_rate = true;         // fit the rate to the encoder's list
    int encoders = 0;             // parallel encoders: 0 the library's choice, 1 one
    // The container's tags (title=, tag.NAME=, ...), checked, in the order given.
    std::vector<std::pair<std::string, std::string>> tags;
    double quantiser = 0;         // q (or qscale): a fixed quantiser; 0: none given
    std::string quantiser_key;    // the name it was given by, for messages
    // The five exports' fixed settings in place of the recorder interface's
    // defaults; set by their open, never by an options text.
    bool exports_defaults = false;
    bool fragment = true;         // a sink without seek may get MP4 and MOV fragmented
    // The geometry and the timing of the pictures.
    PadChoice pad = PadChoice::WhereNeeded;  // pad=auto, 1 or 0
    bool size_given = false;      // size= was given (width and height then hold it)
    AVRational time_base = {0, 0};  // time_base=N/D: numbers of tormel_write are times in it; {0, 0}: none
    // The layout the pictures will come in (layout=NAME): the encoder's
    // pixel format keeps their depth; null: 8 bits.
    const PixelLayout *layout = nullptr;
    SoundTrackSettings sound;     // audio=, audio_codec=, audio_bitrate=, audio_length=
    // Every other key with its value, in the order given.
    std::vector<std::pair<std::string, std::string>> others;
};

// Reads FFmpeg's "key=value:key=value" form (NULL or "" for none) for
// pictures of Width x Height. Throws Failure (TORMEL_E_OPTION) naming what
// is wrong: text that is not of that form, a value of the library's own
// keys it cannot use, or a tag ReadTag refuses.
RecorderOptions ParseRecorderOptions(const char *Text, int32_t Width, int32_t Height);

}  // namespace tormel

#endif
