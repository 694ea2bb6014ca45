// How long the sound track of an audio file is, counted in samples.
#ifndef TORMEL_SOUND_TRACK_LENGTH_H
#define TORMEL_SOUND_TRACK_LENGTH_H

#include <cstdint>
#include <string>

namespace tormel {

struct SoundTrackLength {
    int64_t samples = 0;  // per channel, as decoded
    int32_t rate = 0;     // per second
};

// Decodes the first audio stream of the local file Path to its end and
// counts its samples. Throws Failure as AudioInput::Open does, and
// TORMEL_E_OPTION when the decoding fails midway.
SoundTrackLength MeasureSoundTrack(const std::string &Path);

}  // namespace tormel

#endif
