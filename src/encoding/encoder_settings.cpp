#include "encoder_settings.h"

#include <cstring>

#include "codec_config.h"
#include "colour_choice.h"
#include "container_rules.h"
#include "convert.h"
#include "deep_format.h"
#include "failure.h"
#include "local_output.h"
#include "rate_control.h"
#include "status_text.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

[[noreturn]] void Fail(int Code, const std::string &Message) { throw Failure(Code, Message); }

// Keeps the context's pixel format if the encoder lists it, otherwise takes
// the encoder's first one.
void SetSupportedPixelFormat(AVCodecContext *Ctx, const AVCodec *Codec) {
    const enum AVPixelFormat *list = SupportedPixelFormats(Codec);
    if (list && !EncoderTakes(Codec, Ctx->pix_fmt)) Ctx->pix_fmt = list[0];
}

// A pixel format chosen by option must be one the encoder lists.
void CheckPixelFormat(const AVCodecContext *Ctx, const AVCodec *Codec) {
    const enum AVPixelFormat *list = SupportedPixelFormats(Codec);
    if (!list || EncoderTakes(Codec, Ctx->pix_fmt)) return;
    std::string names;
    for (const enum AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p) {
        if (!names.empty()) names += ", ";
        const char *name = av_get_pix_fmt_name(*p);
        names += name ? name : "?";
    }
    const char *chosen = av_get_pix_fmt_name(Ctx->pix_fmt);
    Fail(TORMEL_E_OPTION, std::string(Codec->name) + " takes no pixel format '" + (chosen ? chosen : "none") +
                              "'; it takes " + names);
}

// Tags the encoder with the colours the conversion from RGB will write:
// those of the options, the rest chosen to go with them (ChooseColours).
void TagColours(const RecorderOptions &Options, const AVFormatContext *Output, AVCodecContext *Ctx) {
    ChooseColours(Ctx, Output->oformat, Options.exports_defaults);
}

// The settings every recording gets unless its options say otherwise: the
// five exports' fixed ones, or the recorder interface's by encoder.
void SetDefaults(const RecorderOptions &Options, AVCodecContext *Ctx, const AVCodec *Codec) {
    if (Options.exports_defaults) {
        Ctx->bit_rate = 400000;
        Ctx->gop_size = 12;
    } else {
        SetRateDefaults(Options, Ctx);
    }
    Ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    SetSupportedPixelFormat(Ctx, Codec);
    switch (Ctx->codec_id) {
        case AV_CODEC_ID_MPEG2VIDEO:
            Ctx->max_b_frames = 0;
            break;
        case AV_CODEC_ID_MPEG1VIDEO:
            Ctx->mb_decision = 2;
            break;
        case AV_CODEC_ID_H264:
            if (!Options.exports_defaults) break;
            // An encoder without these options ignores them.
            av_opt_set(Ctx->priv_data, "preset", "slow", 0);
            av_opt_set(Ctx->priv_data, "crf", "16", 0);
            av_opt_set(Ctx->priv_data, "scenecut", "40", 0);
            break;
        default:
            break;
    }
    // As many encoding threads as the machine has cores. libavcodec's
    // default is one, which leaves MPEG-1/2/4 and others on a single core.
    // Raw pictures stay on one: frame threads would only hold a copy of each
    // in flight, and a write failure would then surface pictures later, after
    // the host was told they were recorded.
    Ctx->thread_count = Ctx->codec_id == AV_CODEC_ID_RAWVIDEO ? 1 : 0;
    // libvpx's VP9 spreads a picture over no more threads than it has tile
    // columns (4 at 720p) unless it encodes rows in parallel too, which
    // writes the same bytes: 1.3x to 1.5x faster on 7 cores.
    if (std::strcmp(Codec->name, "libvpx-vp9") == 0) av_opt_set(Ctx->priv_data, "row-mt", "1", 0);
}

// Hands each option to the encoder, or when the encoder does not know it,
// to the muxer; a key neither knows or a value refused fails with its name.
void ApplyOptions(const RecorderOptions &Options, AVCodecContext *Ctx, AVFormatContext *Output) {
    const std::string encoder = Ctx->codec ? Ctx->codec->name : "the encoder";
    const std::string muxer = std::string("the ") + Output->oformat->name + " muxer";
    for (const auto &kv : Options.others) {
        const char *key = kv.first.c_str(), *value = kv.second.c_str();
        if (IsProtocolOption(kv.first))
            Fail(TORMEL_E_OPTION, "option '" + kv.first + "' is refused: only local files are written");
        void *target = nullptr;
        std::string owner;
        if (av_opt_find(Ctx, key, nullptr, 0, AV_OPT_SEARCH_CHILDREN)) {
            target = Ctx;
            owner = encoder;
        } else if (av_opt_find(Output, key, nullptr, 0, AV_OPT_SEARCH_CHILDREN)) {
            target = Output;
            owner = muxer;
        } else {
            Fail(TORMEL_E_OPTION, "option '" + kv.first + "' is not known to " + encoder + " or " + muxer);
        }
        const int status = av_opt_set(target, key, value, AV_OPT_SEARCH_CHILDREN);
        if (status < 0)
            Fail(TORMEL_E_OPTION, "option '" + kv.first + "' of " + owner + " refuses the value '" + kv.second +
                                      "' (" + StatusText(status) + ")");
    }
}

bool HasKey(const RecorderOptions &Options, const char *Key) {
    for (const auto &kv : Options.others)
        if (kv.first == Key) return true;
    return false;
}

}  // namespace

void ConfigureEncoder(const RecorderOptions &Options, AVFormatContext *Output, AVCodecContext *Encoder) {
    const AVCodec *codec = Encoder->codec;
    SetDefaults(Options, Encoder, codec);
    ApplyEncoderRules(Output, Encoder);
    if (Output->oformat->flags & AVFMT_GLOBALHEADER) Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ApplyOptions(Options, Encoder, Output);
    ApplyQuantiser(Options, Encoder);
    if (HasKey(Options, "pixel_format"))
        CheckPixelFormat(Encoder, codec);
    else if (Options.layout)
        Encoder->pix_fmt = DeepPixelFormat(codec, Encoder->pix_fmt, *Options.layout);
    TagColours(Options, Output, Encoder);
}

}  // namespace tormel
