// A sound track read from a local file: its first audio stream, as packets
// or decoded. Opened through the file protocol only, as the output is, so a
// sound track's name never opens a network connection.
#ifndef TORMEL_AUDIO_INPUT_H
#define TORMEL_AUDIO_INPUT_H

#include <memory>
#include <string>

#include "ffmpeg_ptr.h"

namespace tormel {

class AudioInput {
public:
    // Opens the UTF-8 path Path (a local file: "tcp://..." is a file name
    // here) and finds its audio stream; with Decode its decoder is opened
    // too. Throws Failure (TORMEL_E_OPTION) naming the file and the reason:
    // it cannot be read, it has no audio stream, no decoder for it.
    static std::unique_ptr<AudioInput> Open(const std::string &Path, bool Decode);

    // The next packet of the audio stream into Out (unreferenced first).
    // Returns 0, AVERROR_EOF at the end, or a negative AVERROR.
    int NextPacket(AVPacket *Out);

    // The next decoded frame into Out (after Open with Decode). Returns 0,
    // AVERROR_EOF once the decoder is drained, or a negative AVERROR.
    int NextFrame(AVFrame *Out);

    const AVStream *stream() const { return stream_; }
    const AVCodecContext *decoder() const { return decoder_.get(); }

private:
    AudioInput() = default;
    InputContextPtr input_;
    AVStream *stream_ = nullptr;  // inside input_
    CodecContextPtr decoder_;
    PacketPtr packet_;
    bool input_ended_ = false;  // the decoder was sent the end
};

}  // namespace tormel

#endif
