#include "rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

// How an encoder takes its rate control.
enum class Family {
    Crf,         // crf, qp or a bit rate, one of them (libx264, libx265, libsvtav1)
    CappedCrf,   // crf, with a bit rate as its ceiling (libvpx, libvpx-vp9, libaom-av1)
    Quantiser,   // a fixed quantiser (q) or a bit rate (FFmpeg's MPEG family, MJPEG)
    Other,       // a bit rate
};

// The recorder interface's defaults for one encoder.
struct Defaults {
    const char *name;
    Family family;
    const char *crf;  // the default quality: crf, or q for the quantiser family
    // Speed and tuning options with their values, each unless the host
    // gives that key; null where there are fewer.
    const char *tuning[2][2];
};

// Chosen by measurement on a plotted clip and a photo timelapse against the
// peers' defaults (bench/defaults_compare.py): at least their best SSIM, in
// files within 1.2 times their smallest; the MPEG family's q keeps OpenCV's
// 35 dB at 1020x900.
const Defaults Table[] = {
    // x264's slowest preset and SSIM tuning: the plotted clip at SSIM
    // 0.99870 in 195 KB (the peers: 0.99790 to 0.99895 in 173 to 589 KB),
    // the timelapse at 0.96930 in 399 KB (0.96208 to 0.96589 in 528 to
    // 820 KB).
    {"libx264", Family::Crf, "21", {{"preset", "veryslow"}, {"tune", "ssim"}}},
    {"libx264rgb", Family::Crf, "21", {{"preset", "veryslow"}, {"tune", "ssim"}}},
    {"libx265", Family::Crf, "26", {}},
    {"libsvtav1", Family::Crf, "35", {}},
    {"libvpx", Family::CappedCrf, "10", {}},
    {"libvpx-vp9", Family::CappedCrf, "32", {}},
    // libaom's own speed (cpu-used 1) takes minutes for seconds of video.
    {"libaom-av1", Family::CappedCrf, "30", {{"cpu-used", "6"}}},
    {"mpeg1video", Family::Quantiser, "3", {}},
    {"mpeg2video", Family::Quantiser, "3", {}},
    {"mpeg4", Family::Quantiser, "3", {}},
    {"msmpeg4v2", Family::Quantiser, "3", {}},
    {"msmpeg4", Family::Quantiser, "3", {}},
    {"wmv1", Family::Quantiser, "3", {}},
    {"wmv2", Family::Quantiser, "3", {}},
    {"h263", Family::Quantiser, "3", {}},
    {"h263p", Family::Quantiser, "3", {}},
    {"flv", Family::Quantiser, "3", {}},
    {"mjpeg", Family::Quantiser, "3", {}},
};

const Defaults OtherDefaults = {"", Family::Other, nullptr, {}};

const Defaults &DefaultsOf(const AVCodec *Codec) {
    for (const Defaults &d : Table)
        if (Codec && std::strcmp(Codec->name, d.name) == 0) return d;
    return OtherDefaults;
}

// The host's rate-control keys, by the name it used.
struct Choice {
    std::string bitrate, crf, qp, quantiser, lossless;  // each the key given, or empty
    bool Any() const {
        return !bitrate.empty() || !crf.empty() || !qp.empty() || !quantiser.empty() || !lossless.empty();
    }
};

Choice ChoiceOf(const RecorderOptions &Options) {
    Choice c;
    if (Options.quantiser > 0) c.quantiser = Options.quantiser_key;
    for (const auto &kv : Options.others) {
        if (kv.first == "b") c.bitrate = kv.first;
        else if (kv.first == "crf") c.crf = kv.first;
        else if (kv.first == "qp") c.qp = kv.first;
        else if (kv.first == "global_quality") c.quantiser = kv.first;
        else if (kv.first == "lossless") c.lossless = kv.first;
    }
    return c;
}

[[noreturn]] void Refuse(const std::string &Message) { throw Failure(TORMEL_E_OPTION, Message); }

void RefusePair(const char *Encoder, const std::string &A, const std::string &B, const char *Why) {
    if (!A.empty() && !B.empty())
        Refuse(std::string(Encoder) + " cannot use '" + A + "' and '" + B + "' together: " + Why);
}

// A combination the encoder would quietly resolve by ignoring one of them.
void CheckChoice(const AVCodec *Codec, const Defaults &D, const Choice &C) {
    const char *name = Codec->name;
    switch (D.family) {
        case Family::Crf:
            RefusePair(name, C.bitrate, C.crf, "a bit rate or a constant quality, not both");
            RefusePair(name, C.bitrate, C.qp, "a bit rate or a constant quantiser, not both");
            RefusePair(name, C.crf, C.qp, "a constant quality or a constant quantiser, not both");
            if (!C.quantiser.empty())
                Refuse(std::string(name) + " takes no '" + C.quantiser + "'; its quality is set with crf or qp");
            break;
        case Family::CappedCrf:
            RefusePair(name, C.crf, C.lossless, "a constant quality or lossless, not both");
            if (!C.quantiser.empty())
                Refuse(std::string(name) + " takes no '" + C.quantiser + "'; its quality is set with crf");
            break;
        case Family::Quantiser:
        case Family::Other:
            RefusePair(name, C.bitrate, C.quantiser, "a bit rate or a fixed quantiser, not both");
            break;
    }
}

void SetPrivate(AVCodecContext *Ctx, const char *Key, const char *Value) {
    // An encoder of the table has its options; a build without one ignores it.
    if (Ctx->priv_data) av_opt_set(Ctx->priv_data, Key, Value, 0);
}

// A bit rate for an encoder without a quality mode of its own: about a
// tenth of a bit per pixel, not below 400 kbit/s.
int64_t BitRateBySize(const AVCodecContext *Ctx) {
    const double rate = Ctx->framerate.num > 0 && Ctx->framerate.den > 0 ? av_q2d(Ctx->framerate) : 25;
    const double bits = 0.1 * Ctx->width * Ctx->height * std::min(rate, 120.0);
    return static_cast<int64_t>(std::max(400000.0, std::min(bits, 1e9)));
}

// About ten seconds of pictures, at most 600.
int TenSeconds(const AVCodecContext *Ctx) {
    const double rate = Ctx->framerate.num > 0 && Ctx->framerate.den > 0 ? av_q2d(Ctx->framerate) : 25;
    return static_cast<int>(std::max(1.0, std::min(600.0, std::round(10 * rate))));
}

bool Given(const RecorderOptions &Options, const char *Key) {
    for (const auto &kv : Options.others)
        if (kv.first == Key) return true;
    return false;
}

}  // namespace

void SetRateDefaults(const RecorderOptions &Options, AVCodecContext *Ctx) {
    const AVCodec *codec = Ctx->codec;
    const Defaults &d = DefaultsOf(codec);
    const Choice choice = ChoiceOf(Options);
    if (codec) CheckChoice(codec, d, choice);
    Ctx->gop_size = TenSeconds(Ctx);
    for (const auto &t : d.tuning)
        if (t[0] && !Given(Options, t[0])) SetPrivate(Ctx, t[0], t[1]);
    // Without a bit rate of the host's, none: the encoders of a quality
    // mode then code at their quality only.
    Ctx->bit_rate = 0;
    if (!choice.Any()) {
        switch (d.family) {
            case Family::Crf:
            case Family::CappedCrf:
                SetPrivate(Ctx, "crf", d.crf);
                // VP8's crf is a floor under a bit rate it needs: a ceiling
                // that holds the quality.
                if (std::strcmp(d.name, "libvpx") == 0) Ctx->bit_rate = 20 * BitRateBySize(Ctx);
                break;
            case Family::Quantiser:
                Ctx->flags |= AV_CODEC_FLAG_QSCALE;
                Ctx->global_quality = static_cast<int>(std::lround(std::atof(d.crf) * FF_QP2LAMBDA));
                break;
            case Family::Other:
                Ctx->bit_rate = BitRateBySize(Ctx);
                break;
        }
    } else if (std::strcmp(d.name, "libvpx") == 0 && choice.bitrate.empty() && !choice.crf.empty()) {
        Ctx->bit_rate = 20 * BitRateBySize(Ctx);
    }
}

std::string RateControlNote(const RecorderOptions &Options, const AVCodecContext *Ctx) {
    const Choice choice = ChoiceOf(Options);
    std::string text;
    double crf = -1;
    if (Ctx->flags & AV_CODEC_FLAG_QSCALE) {
        text = "q " + std::to_string(Ctx->global_quality / FF_QP2LAMBDA);
    } else if (Ctx->priv_data && av_opt_get_double(Ctx->priv_data, "crf", 0, &crf) >= 0 && crf > 0 &&
               choice.bitrate.empty() && choice.qp.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", crf);
        text = std::string("crf ") + number;
        if (Ctx->bit_rate > 0) text += ", at most " + std::to_string(Ctx->bit_rate) + " bit/s";
    } else if (!choice.qp.empty() || !choice.lossless.empty()) {
        text = !choice.qp.empty() ? "the host's qp" : "lossless";
    } else {
        text = "bit rate " + std::to_string(Ctx->bit_rate) + " bit/s";
    }
    text += ", a key picture at least every " + std::to_string(Ctx->gop_size) + " pictures";
    if (Options.exports_defaults) return text + " (the five exports' settings)";
    std::string given;
    for (const std::string *key : {&choice.bitrate, &choice.crf, &choice.qp, &choice.quantiser, &choice.lossless})
        if (!key->empty()) given += (given.empty() ? "" : ", ") + *key;
    if (given.empty()) return text + " (the library's defaults for " + (Ctx->codec ? Ctx->codec->name : "?") + ")";
    return text + " (the host's " + given + ")";
}

void ApplyQuantiser(const RecorderOptions &Options, AVCodecContext *Ctx) {
    if (Options.quantiser > 0) Ctx->global_quality = static_cast<int>(std::lround(Options.quantiser * FF_QP2LAMBDA));
    if (Options.quantiser > 0 || Given(Options, "global_quality")) Ctx->flags |= AV_CODEC_FLAG_QSCALE;
}

}  // namespace tormel
