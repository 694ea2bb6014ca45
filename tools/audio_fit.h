// --fit-audio: the rate at which the pictures last as long as the sound
// track.
#ifndef TORMEL_CLI_AUDIO_FIT_H
#define TORMEL_CLI_AUDIO_FIT_H

#include <cstdint>
#include <string>

namespace tormel_cli {

// The rate Pictures * rate / samples of the sound track in the audio file
// Audio, as the fraction Num/Den: exact when it fits 32 bits, else the
// nearest that does (Exact false). False with the reason in Why when the
// file gives no sound track or an empty one.
bool FitRateToAudio(const std::string &Audio, int64_t Pictures, int32_t &Num, int32_t &Den, bool &Exact,
                    std::string &Why);

}  // namespace tormel_cli

#endif
