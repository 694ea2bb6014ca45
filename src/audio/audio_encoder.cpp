/*
 * Picks an encoder for an output container and fills in a context for it, not yet opened. The
 * choice comes first, since the context's sample rate, channel layout and sample format are all
 * taken from what the chosen codec lists. Three small accessors hide which libavcodec API supplies
 * those lists, and the choosing functions treat a null list as "no restriction". Failures leave as
 * Failure exceptions; nothing is kept between calls.
 */
#include "audio_encoder.h"

#include <climits>
#include <cstdlib>

#include "failure.h"

namespace tormel {

namespace {

// libavcodec 61.13 (FFmpeg 7.1) replaced the public lists of AVCodec by
// avcodec_get_supported_config; older versions only have the fields.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
const void *Config(const AVCodec *Codec, enum AVCodecConfig What) {
    const void *list = nullptr;
    int count = 0;
    // An error gives null, the same answer as for a codec that names no limits, so callers then
    // keep the source's value.
    if (avcodec_get_supported_config(nullptr, Codec, What, 0, &list, &count) < 0) return nullptr;
    return list;
}
const int *Rates(const AVCodec *Codec) { return static_cast<const int *>(Config(Codec, AV_CODEC_CONFIG_SAMPLE_RATE)); }
const enum AVSampleFormat *Formats(const AVCodec *Codec) {
    return static_cast<const enum AVSampleFormat *>(Config(Codec, AV_CODEC_CONFIG_SAMPLE_FORMAT));
}
const AVChannelLayout *Layouts(const AVCodec *Codec) {
    return static_cast<const AVChannelLayout *>(Config(Codec, AV_CODEC_CONFIG_CHANNEL_LAYOUT));
}
#else
const int *Rates(const AVCodec *Codec) { return Codec->supported_samplerates; }
const enum AVSampleFormat *Formats(const AVCodec *Codec) { return Codec->sample_fmts; }
const AVChannelLayout *Layouts(const AVCodec *Codec) { return Codec->ch_layouts; }
#endif

// A stable encoder for Id: FFmpeg's own Opus and Vorbis encoders are
// experimental, and libavcodec would refuse to open them.
const AVCodec *StableEncoder(enum AVCodecID Id) {
    // The registered default is taken when it is not experimental; a null result also leaves here.
    const AVCodec *first = avcodec_find_encoder(Id);
    if (!first || !(first->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return first;
    void *it = nullptr;
    while (const AVCodec *c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && c->id == Id && !(c->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return c;
    // Only experimental encoders exist for Id, so the first one is still returned rather than
    // null.
    return first;
}

// With 48000, 24000 and 16000 listed, a source of 44100 gets 48000, 22050 gets 24000, and 96000
// gets 48000, the highest.
int ChooseRate(const AVCodec *Codec, int Source) {
    const int *rates = Rates(Codec);
    if (!rates) return Source;
    // The smallest listed rate at or above the source's, else the highest.
    int above = 0, highest = 0;
    // The list ends with a 0, and it need not be sorted: the loop looks at each entry until one
    // equals the source.
    for (const int *r = rates; *r; ++r) {
        if (*r == Source) return Source;
        if (*r > Source && (!above || *r < above)) above = *r;
        if (*r > highest) highest = *r;
    }
    return above ? above : highest;
}

// Returns a negative AVERROR when the copy into Out fails.
int ChooseLayout(const AVCodec *Codec, const AVChannelLayout &Source, AVChannelLayout *Out) {
    AVChannelLayout wanted;
    // The usual layout for the channel count stands in for layouts of another order than native; a
    // count of zero is taken as stereo.
    av_channel_layout_default(&wanted, Source.nb_channels > 0 ? Source.nb_channels : 2);
    if (Source.order == AV_CHANNEL_ORDER_NATIVE) av_channel_layout_copy(&wanted, &Source);
    const AVChannelLayout *layouts = Layouts(Codec);
    if (!layouts) return av_channel_layout_copy(Out, &wanted);
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout *fallback = nullptr;
    // An entry with no channels ends the list.
    for (const AVChannelLayout *l = layouts; l->nb_channels; ++l) {
        if (!av_channel_layout_compare(l, &wanted)) return av_channel_layout_copy(Out, &wanted);
        if (!av_channel_layout_compare(l, &stereo)) fallback = l;
    }
    // A codec that lists neither the wanted layout nor stereo gets its first entry.
    return av_channel_layout_copy(Out, fallback ? fallback : layouts);
}

int64_t DefaultBitrate(const AVCodec *Codec, int Channels) {
    if (Codec->id == AV_CODEC_ID_OPUS) return Channels > 1 ? 96000 : 64000;
    return Channels > 1 ? 128000 : 64000;
}

}  // namespace

const AVCodec *ChooseAudioEncoder(const AVFormatContext *Output, const std::string &Name) {
    const std::string container = Output->oformat->name;
    const AVCodec *codec = nullptr;
    if (!Name.empty()) {
        codec = avcodec_find_encoder_by_name(Name.c_str());
        if (!codec) throw Failure(TORMEL_E_OPTION, "FFmpeg has no encoder named '" + Name + "'");
        if (codec->type != AVMEDIA_TYPE_AUDIO)
            throw Failure(TORMEL_E_OPTION, "the encoder '" + Name + "' is not an audio encoder");
    } else {
        const enum AVCodecID id = Output->oformat->audio_codec;
        if (id == AV_CODEC_ID_NONE)
            throw Failure(TORMEL_E_UNSUPPORTED, "the " + container + " container holds no sound track");
        codec = StableEncoder(id);
        if (!codec)
            throw Failure(TORMEL_E_UNSUPPORTED, std::string("this FFmpeg has no encoder for ") + avcodec_get_name(id) +
                                                    ", the audio of the " + container + " container");
    }
    // Only a definite 0 refuses: a negative answer means the muxer cannot tell, and the codec is
    // let through.
    if (avformat_query_codec(Output->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
        throw Failure(TORMEL_E_UNSUPPORTED, "the " + container + " container cannot hold " + codec->name + " audio");
    return codec;
}

CodecContextPtr AudioEncoderContext(const AVCodec *Codec, int SourceRate, const AVChannelLayout &SourceLayout,
                                    int64_t Bitrate, bool GlobalHeader) {
    CodecContextPtr ctx(avcodec_alloc_context3(Codec));
    if (!ctx) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track's encoder");
    const enum AVSampleFormat *formats = Formats(Codec);
    ctx->sample_fmt = formats ? formats[0] : AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = ChooseRate(Codec, SourceRate);
    // The layout must be settled before the bit rate, whose default depends on the channels chosen
    // here and not on the source's.
    if (ChooseLayout(Codec, SourceLayout, &ctx->ch_layout) < 0)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track's encoder");
    ctx->bit_rate = Bitrate > 0 ? Bitrate : DefaultBitrate(Codec, ctx->ch_layout.nb_channels);
    // Every time is a count of samples.
    ctx->time_base = {1, ctx->sample_rate};
    // The codec's headers then go into the context's extradata, where such containers expect them,
    // instead of into the packets.
    if (GlobalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return ctx;
}

}  // namespace tormel
