#include "open_encoder.h"

#include <algorithm>
#include <cstring>

#include "encoder_copy.h"
#include "failure.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

int AutomaticRequest = 0;
bool FirstPictureDecides = true;

// Bits per pixel of the first run below which one encoder takes over.
constexpr double kOneEncoderBelowBits = 0.08;
// Roughness of the first picture below which one encoder takes every run
// (LumaRoughness): the benchmark's smooth pictures measure 0.3 to 0.6, its
// textured ones 10, a test pattern 4, camera photos 12 to 28.
constexpr double kOneEncoderSmoother = 1.0;

// True when the encoder's private option Name holds some text.
bool HasText(const AVCodecContext *Ctx, const char *Name) {
    uint8_t *text = nullptr;
    if (!Ctx->priv_data || av_opt_get(Ctx->priv_data, Name, 0, &text) < 0 || !text) return false;
    const bool some = text[0] != '\0';
    av_free(text);
    return some;
}

}  // namespace

int UsableCores() { return std::max(1, av_cpu_count()); }

bool HasClosedGops(const AVCodecContext *Configured) {
    if (!Configured || !Configured->codec || Configured->gop_size <= 0) return false;
    const char *name = Configured->codec->name;
    if (std::strcmp(name, "libx264") == 0 || std::strcmp(name, "libx264rgb") == 0) {
        int64_t open = 0;
        if (av_opt_get_int(Configured->priv_data, "open_gop", 0, &open) >= 0 && open > 0) return false;
        // x264's own option strings can change the GOP (keyint, open-gop)
        // behind the context's back: one encoder then.
        return !HasText(Configured, "x264-params") && !HasText(Configured, "x264opts");
    }
    // x265's runs are closed by the parallel encoders (open-gop=0, forced
    // IDR); its own option string could open them again.
    if (std::strcmp(name, "libx265") == 0) return !HasText(Configured, "x265-params");
    // Every VP9 key picture is one from which nothing before is referenced,
    // and every AV1 key picture of libaom's (no forward keys, unless its
    // own option string asks for them).
    if (std::strcmp(name, "libvpx-vp9") == 0) return true;
    if (std::strcmp(name, "libaom-av1") == 0) return !HasText(Configured, "aom-params");
    switch (Configured->codec_id) {
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG4:
            return Configured->max_b_frames == 0 || (Configured->flags & AV_CODEC_FLAG_CLOSED_GOP);
        default:
            return false;
    }
}

EncoderPlan PlanEncoders(const AVCodecContext *Configured, int Cores, int Requested) {
    EncoderPlan plan;
    const bool x264 = Configured && Configured->codec && std::strncmp(Configured->codec->name, "libx264", 7) == 0;
    const bool automatic = Requested == 0;
    if (Requested == 0 && x264) Requested = AutomaticRequest;
    if (Requested == 1 || !HasClosedGops(Configured)) return plan;
    const int gop = Configured->gop_size;
    // Runs of at least 12 pictures: shorter ones cost bytes at every start,
    // longer ones only memory (runs of 24 to 48 measured no faster). Of 48
    // for libaom, longer than its lag of 35 (which a run must hold, see
    // ParallelEncoder::Open): held to 10, its lag cost 2.7 times the bytes
    // at 720p, GOP 12.
    const bool aom = Configured && Configured->codec && std::strcmp(Configured->codec->name, "libaom-av1") == 0;
    const int least = aom ? 48 : 12;
    const int gops = std::max(1, (least + gop - 1) / gop);
    plan.run_length = gop * gops;
    // A whole run waits for its encoder, so that the pictures can go on to
    // the next encoder while this one works.
    plan.queue = plan.run_length;
    // x264's sliced threads all work on one picture: no picture waits for a
    // thread of its own, and each encoder holds fewer.
    plan.sliced = x264;
    if (Requested >= 2) {
        plan.count = Requested;
        plan.threads_each = std::max(1, Cores / Requested);
    } else {
        // Measured on the benchmark's textured pictures (640x480 and 1080p,
        // bench/run.sh --parallel, a loaded machine): two encoders of three
        // sliced threads on 7 cores are 2.4x-2.6x the ffmpeg command and
        // 2.3x-2.7x one encoder, at about the command's memory and within
        // 1.1% of one encoder's bytes; on 2 cores two of one thread each
        // 1.6x. (Smooth pictures, which x264's own threads already spread
        // well, gain less: see docs/parallel-encoders.md.) More cores get
        // more encoders of three threads, at most 4 for the memory. From
        // 720p on, two encoders of more threads each: at 1080p on 15 cores
        // each encoder beyond two cost about 1% more bytes at equal SSIM
        // (2 x 3 threads +1.3%, 3 x 4 +2.6%, 4 x 3 +3.5%), and each slice
        // beyond six a little more (2 x 6 +1.9%, 2 x 7 +2.2%, at the same
        // speed). Runs of more pictures (the recorder interface's GOP of
        // about ten seconds) would keep as many waiting for each encoder:
        // one encoder then, on x264's own threads.
        if (!x264 || Cores < 2 || plan.run_length > 60) return plan;
        const int64_t pixels = static_cast<int64_t>(Configured->width) * Configured->height;
        if (pixels >= 1280 * 720) {
            plan.count = 2;
            plan.threads_each = std::max(1, std::min(6, Cores / 2));
        } else {
            plan.threads_each = Cores < 4 ? 1 : Cores < 6 ? 2 : 3;
            plan.count = std::max(2, std::min(4, Cores / plan.threads_each));
        }
    }
    // Easy pictures (smooth ones, x264's own threads spread them well) go
    // to one encoder after the first runs when the library chose; measured
    // at crf 16, the benchmark's textured pictures give 0.19 to 0.20 bits
    // per pixel, its smooth ones 0.03.
    // A smooth first picture decides at once, before any run.
    if (automatic && x264) {
        plan.one_encoder_below = kOneEncoderBelowBits;
        if (FirstPictureDecides) plan.one_encoder_smoother = kOneEncoderSmoother;
    }
    // Threads asked for in the settings are each encoder's.
    if (Configured->thread_count > 0) plan.threads_each = Configured->thread_count;
    return plan;
}

std::unique_ptr<Encoder> OpenEncoder(const AVCodecContext *Configured, const EncoderPlan &Plan, std::string *Reason,
                                     int *Status) {
    std::string why = "one encoder";
    if (Plan.count >= 2) {
        std::unique_ptr<ParallelEncoder> parallel = ParallelEncoder::Open(Configured, Plan, &why);
        if (parallel) {
            if (Reason)
                *Reason = std::to_string(Plan.count) + " encoders of " + std::to_string(Plan.threads_each) +
                          (Plan.sliced ? " sliced" : "") + " threads, runs of " + std::to_string(Plan.run_length) +
                          " pictures";
            return parallel;
        }
        why = "one encoder, as " + why;
    }
    int status = 0;
    CodecContextPtr ctx = OpenEncoderCopy(Configured, nullptr, 0, &status);
    if (!ctx) {
        if (Reason) *Reason = std::string(Configured->codec ? Configured->codec->name : "the encoder") +
                              " did not open (" + StatusText(status) + ")";
        if (Status) *Status = status;
        return nullptr;
    }
    if (Reason) *Reason = why;
    return std::make_unique<SingleEncoder>(ctx.release());
}

void SetAutomaticEncoders(int Requested) { AutomaticRequest = Requested; }

void SetFirstPictureDecides(bool Decides) { FirstPictureDecides = Decides; }

}  // namespace tormel
