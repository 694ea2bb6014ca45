/*
 * Measures an audio file by decoding it through to its end and summing the samples of its frames,
 * all counted at the decoder's initial rate.
 */
#include "sound_track_length.h"

#include "audio_input.h"
#include "failure.h"

namespace tormel {

SoundTrackLength MeasureSoundTrack(const std::string &Path) {
    const std::unique_ptr<AudioInput> input = AudioInput::Open(Path, true);
    FramePtr frame(av_frame_alloc());
    if (!frame) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    SoundTrackLength out;
    out.rate = input->decoder()->sample_rate;
    int ret;
    while ((ret = input->NextFrame(frame.get())) >= 0) {
        // A stream that changes its rate midway is counted at its first.
        out.samples += frame->sample_rate == out.rate || frame->sample_rate <= 0
                           ? frame->nb_samples
                           : av_rescale(frame->nb_samples, out.rate, frame->sample_rate);
        av_frame_unref(frame.get());
    }
    // End of file is the one accepted way out of the loop; any other status throws, so a partial
    // count is not returned.
    if (ret != AVERROR_EOF)
        throw Failure(UnlessOutOfMemory(ret, TORMEL_E_OPTION),
                      "the sound track '" + Path + "' cannot be decoded to its end: " + StatusText(ret));
    // A count of samples gives no duration without a positive rate.
    if (out.rate <= 0) throw Failure(TORMEL_E_OPTION, "the sound track '" + Path + "' has no sample rate");
    return out;
}

}  // namespace tormel
