// What the options ask of a recording's sound track.
#ifndef TORMEL_SOUND_TRACK_SETTINGS_H
#define TORMEL_SOUND_TRACK_SETTINGS_H

#include <cstdint>
#include <string>

namespace tormel {

// Where the sound track ends: with the pictures (cut, or silence added),
// with the audio file, or with the longer of both (silence added).
enum class AudioLength { Video, Audio, Longest };

struct SoundTrackSettings {
    std::string path;     // the audio file; empty: none
    std::string codec;    // encoder by name, "copy" for the packets as they are; empty: the container's
    int64_t bitrate = 0;  // bits per second; 0: the encoder's default here
    AudioLength length = AudioLength::Video;
    // Samples from the host (tormel_write_audio) in place of a file: the
    // rate and channels the sound track is encoded at; 0: none.
    int32_t host_rate = 0, host_channels = 0;
};

}  // namespace tormel

#endif
