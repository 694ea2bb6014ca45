/*
 * Works out the frame rate at which a number of pictures lasts as long as a sound track. On
 * failure only Why is set.
 */
#include "audio_fit.h"

#include <climits>

#include "tormel/writer.hpp"

extern "C" {
#include <libavutil/rational.h>
}

namespace tormel_cli {

bool FitRateToAudio(const std::string &Audio, int64_t Pictures, int32_t &Num, int32_t &Den, bool &Exact,
                    std::string &Why) {
    tormel::SoundTrackLength length;
    try {
        length = tormel::audioLength(Audio);
    } catch (const tormel::Error &e) {
        Why = e.what();
        return false;
    }
    if (length.samples <= 0) {
        Why = "the sound track '" + Audio + "' holds no sample: no length to fit the pictures to";
        return false;
    }
    int64_t top = 0;
    if (Pictures <= 0 || __builtin_mul_overflow(Pictures, static_cast<int64_t>(length.sampleRate), &top)) {
        Why = "the pictures cannot be fitted to the sound track '" + Audio + "'";
        return false;
    }
    int num = 0, den = 0;
    // 250 pictures against 480000 samples at 48000 Hz give 12000000/480000, reduced to 25/1.
    // av_reduce returns nonzero only when the fraction is exact within the limit.
    Exact = av_reduce(&num, &den, top, length.samples, INT32_MAX) != 0;
    Num = num;
    Den = den;
    return true;
}

}  // namespace tormel_cli
