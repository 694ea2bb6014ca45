/*
 * Opens a local sound file, settles on one audio stream and hands it out either as packets or as
 * decoded frames. Open does all the setup and throws when a step fails; afterwards the two readers
 * report plain FFmpeg return codes. NextFrame is built on NextPacket, so both advance the same
 * demuxer and a caller should keep to one of them.
 */
#include "audio_input.h"

#include "failure.h"
#include "local_output.h"

namespace tormel {

namespace {

[[noreturn]] void Refuse(const std::string &Path, const std::string &Why) {
    throw Failure(TORMEL_E_OPTION, "the sound track '" + Path + "' " + Why);
}

}  // namespace

std::unique_ptr<AudioInput> AudioInput::Open(const std::string &Path, bool Decode) {
    if (Path.empty()) throw Failure(TORMEL_E_OPTION, "option 'audio' needs a file name");
    std::unique_ptr<AudioInput> in(new AudioInput);
    AVDictionary *raw = nullptr;
    // Every file the demuxer opens (a playlist's entries too) inherits the
    // whitelist.
    if (av_dict_set(&raw, "protocol_whitelist", "file", 0) < 0)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    DictionaryPtr options(raw);
    AVFormatContext *ctx = nullptr;
    // avformat_open_input frees the dictionary it is given and puts the unused entries in its
    // place, so ownership is let go before the call and taken back after it.
    raw = options.release();
    int ret = avformat_open_input(&ctx, LocalUrl(Path).c_str(), nullptr, &raw);
    options.reset(raw);
    if (ret < 0) Refuse(Path, "cannot be read: " + StatusText(ret));
    // Ownership starts only here, because a failed open has already freed the context.
    in->input_.reset(ctx);
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) Refuse(Path, "cannot be read: " + StatusText(ret));
    const AVCodec *codec = nullptr;
    ret = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, Decode ? &codec : nullptr, 0);
    if (ret == AVERROR_STREAM_NOT_FOUND) Refuse(Path, "has no audio stream");
    if (ret == AVERROR_DECODER_NOT_FOUND || (ret >= 0 && Decode && !codec))
        Refuse(Path, "has audio this FFmpeg cannot decode");
    if (ret < 0) Refuse(Path, "cannot be read: " + StatusText(ret));
    in->stream_ = ctx->streams[ret];
    // The demuxer may skip the data of the other streams; NextPacket still filters, as not every
    // demuxer does so.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i] != in->stream_) ctx->streams[i]->discard = AVDISCARD_ALL;
    in->packet_.reset(av_packet_alloc());
    if (!in->packet_) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    if (Decode) {
        in->decoder_.reset(avcodec_alloc_context3(codec));
        if (!in->decoder_ || avcodec_parameters_to_context(in->decoder_.get(), in->stream_->codecpar) < 0)
            throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track's decoder");
        // The decoder needs the unit of the packets' timestamps to adjust them, for instance when
        // it drops priming samples.
        in->decoder_->pkt_timebase = in->stream_->time_base;
        ret = avcodec_open2(in->decoder_.get(), codec, nullptr);
        if (ret < 0) Refuse(Path, std::string("cannot be decoded by ") + codec->name + ": " + StatusText(ret));
    }
    return in;
}

int AudioInput::NextPacket(AVPacket *Out) {
    for (;;) {
        // av_read_frame does not release what Out held, so a packet of another stream must be let
        // go before the next read.
        av_packet_unref(Out);
        const int ret = av_read_frame(input_.get(), Out);
        if (ret < 0) return ret;
        if (Out->stream_index == stream_->index) return 0;
    }
}

int AudioInput::NextFrame(AVFrame *Out) {
    for (;;) {
        // Frames are asked for first and a packet is sent only on EAGAIN, so the decoder has room
        // for it. One packet may yield several frames or none, hence the loop.
        int ret = avcodec_receive_frame(decoder_.get(), Out);
        if (ret != AVERROR(EAGAIN)) return ret;
        if (input_ended_) return AVERROR_EOF;
        ret = NextPacket(packet_.get());
        if (ret == AVERROR_EOF) {
            // The null packet starts the draining: later passes fetch the frames still held until
            // the decoder itself reports the end.
            input_ended_ = true;
            ret = avcodec_send_packet(decoder_.get(), nullptr);
        } else if (ret >= 0) {
            ret = avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
            // A damaged packet is skipped, as players do.
            if (ret == AVERROR_INVALIDDATA) ret = 0;
        }
        if (ret < 0) return ret;
    }
}

}  // namespace tormel
