// The sound track of a recording: an audio file, encoded (or its packets
// copied) on a thread of its own, its packets handed to the muxer by the
// recording's thread beside the pictures'. Its time 0 is the time of
// picture 0, and every time is a count of samples.
#ifndef TORMEL_SOUND_TRACK_H
#define TORMEL_SOUND_TRACK_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio_input.h"
#include "ffmpeg_ptr.h"
#include "sound_track_settings.h"
#include "tormel/recorder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace tormel {

struct SwrDeleter {
    void operator()(SwrContext *p) const { swr_free(&p); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo *p) const { av_audio_fifo_free(p); }
};

class SoundTrack {
public:
    // Opens the file, adds the audio stream to Output (before its header)
    // and opens the encoder. Throws Failure naming the file or the
    // encoder and why: nothing is added then but the stream, which goes
    // with Output.
    static std::unique_ptr<SoundTrack> Open(const SoundTrackSettings &Settings, AVFormatContext *Output);

    // Stops the thread where it is.
    ~SoundTrack();
    SoundTrack(const SoundTrack &) = delete;
    SoundTrack &operator=(const SoundTrack &) = delete;

    // Starts the thread; after the header is written. Nothing to start for
    // samples from the host.
    void Start();

    // True when the samples come from the host (WriteSamples), not a file.
    bool from_host() const { return !input_; }

    // Takes Count interleaved samples per channel from the host (see
    // tormel_write_audio), converted to the encoder's rate and layout, and
    // encodes what the pictures have reached. Throws Failure: the
    // arguments refused (TORMEL_E_ARGUMENT; nothing taken) or the encoder
    // failed (TORMEL_E_ENCODER, TORMEL_E_NOMEM).
    void WriteSamples(const void *Samples, int64_t Count, int Format, int32_t Rate, int32_t Channels);

    // The pictures now reach End (a time in TimeBase): the thread encodes
    // the sound track up to there, and no further. Waits while the thread
    // is more than a second (and a frame) behind.
    void AllowUpTo(int64_t End, AVRational TimeBase);

    // Hands the packets encoded so far to Output's interleaving muxer.
    // Returns 0, or the muxer's first failure (a negative AVERROR).
    int WriteReady(AVFormatContext *Output);

    // The pictures ended at End (in TimeBase): the sound track is ended as
    // its length says, the thread waited for and every packet written.
    // Returns as WriteReady.
    int Finish(int64_t End, AVRational TimeBase, AVFormatContext *Output);

    // Why the thread stopped early (a decoding or encoding failure); empty
    // when it did not. Valid after Finish.
    const std::string &problem() const { return problem_; }

    // What was chosen, for the recording's notes.
    const std::string &note() const { return note_; }

private:
    SoundTrack() = default;
    void OpenEncoder(const SoundTrackSettings &Settings, AVFormatContext *Output);
    void OpenCopy(const SoundTrackSettings &Settings, AVFormatContext *Output);
    void OpenBuffers(const std::string &From);
    void UseConverter(enum AVSampleFormat Format, int Rate, const AVChannelLayout &Layout);
    void EncodeHost(bool End);
    void Run();
    void FileEnded();
    void RunEncoding();
    void RunCopy();
    // Waits until Samples more fit before the pictures' end, or the end is
    // told, or a stop. True when they fitted at once; false after a wait,
    // when what is wanted must be looked at again.
    bool WaitForRoom(int64_t Samples);
    void Convert(const uint8_t *const *Data, int Count);  // Data null: what the converter holds
    void EncodeFrom(int Available, int Samples);
    void Encode(AVFrame *Frame);
    void Push(AVPacket *Packet);
    int WritePacket(AVPacket *Packet, AVFormatContext *Output);
    int64_t Units(int64_t End, AVRational TimeBase) const;

    AudioLength length_ = AudioLength::Video;
    bool copy_ = false;
    std::unique_ptr<AudioInput> input_;
    AVStream *stream_ = nullptr;  // inside the output
    CodecContextPtr encoder_;
    std::unique_ptr<SwrContext, SwrDeleter> resampler_;
    std::unique_ptr<AVAudioFifo, AudioFifoDeleter> fifo_;  // converted samples not yet encoded
    FramePtr decoded_, converted_, frame_;
    PacketPtr packet_;
    AVRational units_ = {1, 1};  // the thread's time base: the encoder's, or the copied stream's
    int64_t first_time_ = AV_NOPTS_VALUE;  // of the first copied packet
    int64_t encoded_ = 0;                  // samples encoded (copy: end of the last packet)
    int chunk_ = 1024;                     // samples an encoded frame holds
    int host_format_ = -1;                 // of the host's samples the converter takes
    int32_t host_rate_ = 0, host_channels_ = 0;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t allowed_ = 0;          // the thread may encode up to this, in units_
    bool end_known_ = false;       // Finish told the end
    int64_t cut_ = INT64_MAX;      // no sample at or after this, in units_
    int64_t pad_ = 0;              // silence up to this, in units_
    bool stop_ = false, done_ = false;
    bool file_ended_ = false;      // the thread has read the whole file
    std::deque<PacketPtr> ready_;  // encoded, not yet written
    std::string problem_, note_;
};

}  // namespace tormel

#endif
