#include "parallel_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "encoder_copy.h"
#include "failure.h"
#include "h264_settings_message.h"
#include "log_router.h"
#include "picture_roughness.h"
#include "thread_signals.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace tormel {

namespace {

// Keeps an unused frame or packet for later; one the list has no room for
// goes with Item.
template <class Ptr>
void KeepSpare(std::vector<Ptr> &Spares, Ptr Item) {
    try {
        Spares.push_back(std::move(Item));
    } catch (const std::bad_alloc &) {
    }
}

// Whether encoder A opened with the stream headers (extradata) of B.
bool SameHeaders(const AVCodecContext *A, const AVCodecContext *B) {
    return A->extradata_size == B->extradata_size &&
           (B->extradata_size == 0 || std::memcmp(A->extradata, B->extradata, B->extradata_size) == 0);
}

}  // namespace

bool PrefersOneEncoder(const EncoderPlan &Plan, int64_t RunBytes, int Width, int Height) {
    if (Plan.one_encoder_below <= 0 || Plan.run_length <= 0 || Width <= 0 || Height <= 0 || RunBytes < 0) return false;
    const double pixels = static_cast<double>(Plan.run_length) * Width * Height;
    return static_cast<double>(RunBytes) * 8 / pixels < Plan.one_encoder_below;
}

bool PrefersOneEncoderFromStart(const EncoderPlan &Plan, double Roughness) {
    return Plan.one_encoder_smoother > 0 && Roughness >= 0 && Roughness < Plan.one_encoder_smoother;
}

struct ParallelEncoder::Worker {
    CodecContextPtr ctx;          // the thread's alone once it runs
    bool drop_settings = false;   // thread only: the next packet is its encoder's first
    std::thread thread;
    // The caller's side only: the pts its encoder was last given, the step
    // to it from the one before, and how far they are from the pictures'.
    int64_t last_pts = AV_NOPTS_VALUE;
    int64_t step = 1;
    int64_t shift = 0;
    // Guarded by mutex_:
    std::deque<FramePtr> input;   // pictures to encode
    int waiting = 0;              // pictures in input
    bool busy = false;            // a picture of input is with the encoder
    std::deque<PacketPtr> output;
    int64_t packets = 0;          // packets its encoder has given (in output or handed over)
    int64_t first_run_bytes = 0;  // the bytes of its first Plan.run_length packets
    const AVCodecContext *open_from = nullptr;  // settings its thread is asked to open an encoder with
    bool open_done = false;       // the thread tried: ctx is the encoder, or null
    bool finish = false;          // drain once input is empty, then end
    bool ended = false;           // the thread ended; output holds all it will give
    int status = 0;               // its first failure
};

std::unique_ptr<ParallelEncoder> ParallelEncoder::Open(const AVCodecContext *Configured, const EncoderPlan &Plan,
                                                       std::string *Reason) {
    auto fail = [&](const std::string &Why) {
        if (Reason) *Reason = Why;
        return nullptr;
    };
    if (Plan.count < 2 || Plan.run_length <= 0 || Plan.queue <= 0) return fail("no plan for parallel encoders");
    std::unique_ptr<ParallelEncoder> e(new ParallelEncoder);
    e->plan_ = Plan;
    if (Plan.one_encoder_below > 0 || Plan.one_encoder_smoother > 0) {
        // As one encoder of the recording would be: the settings' own threads.
        e->single_settings_ = CopyEncoderSettings(Configured);
        if (!e->single_settings_) return fail("out of memory for the encoders' settings");
        e->single_ = std::make_unique<Worker>();
    }
    const CodecContextPtr settings = CopyEncoderSettings(Configured);
    if (!settings) return fail("out of memory for the encoders' settings");
    // Slices: libx264 takes the thread type for its sliced threads.
    if (Plan.sliced) settings->thread_type = FF_THREAD_SLICE;
    // x264 holds back the pictures it looks ahead and one more (of sliced
    // threads): fewer than a run, so that a run is out of its encoder once
    // the encoder has taken its next run (see Send). It looks no further
    // than a GOP anyway.
    // VP9 holds back the pictures of its lag (25 by libvpx's default) for
    // the same reason: as many as x264 at most (measured at 720p, GOP 12,
    // three encoders: 1.15x faster at 12% less memory, the same bytes).
    // libaom's lag (35 of its own) the same; its runs are long enough for
    // it (PlanEncoders).
    const char *name = Configured->codec->name;
    const bool aom = std::strcmp(name, "libaom-av1") == 0, vp9 = std::strcmp(name, "libvpx-vp9") == 0;
    const char *ahead_option = std::strncmp(name, "libx264", 7) == 0 ? "rc-lookahead"
                               : vp9 || aom                          ? "lag-in-frames"
                                                                     : nullptr;
    if (ahead_option) {
        int64_t ahead = -1;
        const int64_t most = std::max(0, Plan.run_length - 2);
        // Unset, the encoder's own: x264's depends on the preset.
        const int64_t own = aom ? 35 : vp9 ? 25 : INT64_MAX;
        if (av_opt_get_int(settings->priv_data, ahead_option, 0, &ahead) >= 0 && (ahead < 0 ? own : ahead) > most &&
            av_opt_set_int(settings->priv_data, ahead_option, most, 0) < 0)
            return fail(std::string(Configured->codec->name) + " takes no look-ahead of " + std::to_string(most) +
                        " pictures");
    }
    // x265 opens its GOPs and puts key pictures at scene cuts of its own,
    // and takes a forced key picture as a plain I picture: closed GOPs, key
    // pictures only where the GOP puts them and an IDR at each run's start,
    // so that every run decodes on its own. Its pool of threads would take
    // every core of the machine for each encoder: the plan's share instead.
    const bool x265 = std::strcmp(Configured->codec->name, "libx265") == 0;
    if (x265) {
        std::string params = "open-gop=0:scenecut=0";
        if (Plan.threads_each > 0) params += ":pools=" + std::to_string(Plan.threads_each);
        if (av_opt_set(settings->priv_data, "x265-params", params.c_str(), 0) < 0 ||
            av_opt_set_int(settings->priv_data, "forced-idr", 1, 0) < 0)
            return fail("x265 takes no closed GOPs");
    }
    // libaom takes a forced key picture badly (the packet after it is
    // flagged a key too, and its GOP counts on from there), but keys by
    // count exactly every GOP when it may not key earlier at a scene cut:
    // each of its runs, whole GOPs seen end to end, then starts with a key
    // of its own (Receive checks).
    if (aom) {
        settings->keyint_min = settings->gop_size;
        e->forced_keys_ = false;
    }
    std::vector<uint8_t> first_headers;

    // When a smooth first picture may leave one encoder to do it all, the
    // encoders after the first open only once that picture has been seen.
    const bool later = Plan.one_encoder_smoother > 0;
    for (int i = 0; i < Plan.count; ++i) {
        int status = 0;
        auto w = std::make_unique<Worker>();
        if (later && i > 0) {
            w->drop_settings = settings->codec_id == AV_CODEC_ID_H264;
            e->workers_.push_back(std::move(w));
            continue;
        }
        w->ctx = OpenEncoderCopy(settings.get(), nullptr, Plan.threads_each, &status);
        if (!w->ctx)
            return fail("encoder " + std::to_string(i + 1) + " of " + std::to_string(Plan.count) +
                        " did not open (" + StatusText(status) + ")");
        const AVCodecContext *c = w->ctx.get();
        const std::vector<uint8_t> headers(c->extradata, c->extradata + (c->extradata ? c->extradata_size : 0));
        if (i == 0) {
            if (c->gop_size <= 0 || Plan.run_length % c->gop_size != 0)
                return fail("runs of " + std::to_string(Plan.run_length) + " pictures are no whole number of GOPs of " +
                            std::to_string(c->gop_size));
            first_headers = headers;
        } else if (headers != first_headers) {
            return fail("the encoders' stream headers differ");
        }
        // Every encoder but the first writes its settings message again.
        w->drop_settings = i > 0 && c->codec_id == AV_CODEC_ID_H264;
        e->workers_.push_back(std::move(w));
    }

    if (later) {
        e->later_settings_ = CopyEncoderSettings(settings.get());
        if (!e->later_settings_) return fail("out of memory for the encoders' settings");
    }
    // What the stream is told: the first encoder's parameters as opened.
    e->description_ = CopyEncoderSettings(settings.get());
    AVCodecParameters *par = avcodec_parameters_alloc();
    const AVCodecContext *first = e->workers_[0]->ctx.get();
    const bool described = e->description_ && par && avcodec_parameters_from_context(par, first) >= 0 &&
                           avcodec_parameters_to_context(e->description_.get(), par) >= 0;
    avcodec_parameters_free(&par);
    if (!described) return fail("out of memory for the encoders' settings");
    e->description_->time_base = first->time_base;
    e->description_->gop_size = first->gop_size;
    e->description_->max_b_frames = first->max_b_frames;
    // Not every libavcodec tells x265's delay: its first packet's DTS does.
    e->delay_ = first->has_b_frames;
    e->delay_from_dts_ = x265;

    try {
        for (auto &w : e->workers_) w->thread = std::thread(&ParallelEncoder::Work, e.get(), std::ref(*w), InLogScope());
        if (e->single_)
            e->single_->thread = std::thread(&ParallelEncoder::Work, e.get(), std::ref(*e->single_), InLogScope());
    } catch (const std::system_error &) {
        return fail("no thread for an encoder");  // the destructor joins those started
    }
    return e;
}

ParallelEncoder::~ParallelEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto &w : workers_)
        if (w->thread.joinable()) w->thread.join();
    if (single_ && single_->thread.joinable()) single_->thread.join();
    // What is still queued goes with the workers and the spares.
}

// Encodes Frame (null: drains the encoder at the recording's end) and
// moves every packet the encoder gives into W.output. The encoder is never
// drained between runs: a run's last pictures come out while the encoder
// takes the first of its next run.
int ParallelEncoder::EncodeOne(Worker &W, AVFrame *Frame) {
    int status = avcodec_send_frame(W.ctx.get(), Frame);
    if (status < 0) return status;
    for (;;) {
        PacketPtr packet;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_packets_.empty()) {
                packet = std::move(spare_packets_.back());
                spare_packets_.pop_back();
            }
        }
        if (!packet) packet.reset(av_packet_alloc());
        if (!packet) return AVERROR(ENOMEM);
        status = avcodec_receive_packet(W.ctx.get(), packet.get());
        if (status >= 0 && W.drop_settings) {
            W.drop_settings = false;
            const int dropped = DropSettingsMessages(packet.get());
            if (dropped < 0) status = dropped;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (status < 0) {
            av_packet_unref(packet.get());
            KeepSpare(spare_packets_, std::move(packet));
            return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
        }
        const int size = packet->size;
        try {
            W.output.push_back(std::move(packet));
        } catch (const std::bad_alloc &) {
            return AVERROR(ENOMEM);  // the packet goes with it
        }
        if (W.packets < plan_.run_length) W.first_run_bytes += size;
        ++W.packets;
        changed_.notify_all();
    }
}

// No exception leaves the thread: one that escapes the loop (a list that
// cannot grow) ends the worker with a failure Receive reports.
void ParallelEncoder::Work(Worker &W, bool LogScoped) {
    const LogScope scope(LogScoped);
    int failure = 0;
    try {
        WorkLoop(W);
        return;
    } catch (const std::bad_alloc &) {
        failure = AVERROR(ENOMEM);
    } catch (...) {
        failure = AVERROR_BUG;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (W.status == 0) W.status = failure;
    W.ended = true;
    changed_.notify_all();
}

void ParallelEncoder::WorkLoop(Worker &W) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !W.ended) {
        if (W.open_from) {
            // Opened on this thread, whose signals are blocked as the
            // opener's were, so that the encoder's own threads are too.
            const AVCodecContext *from = W.open_from;
            W.open_from = nullptr;
            lock.unlock();
            int status = 0;
            CodecContextPtr ctx = OpenEncoderCopy(from, nullptr, 0, &status);
            lock.lock();
            W.ctx = std::move(ctx);
            W.open_done = true;
            changed_.notify_all();
            continue;
        }
        if (W.input.empty() && !W.finish) {
            changed_.wait(lock);
            continue;
        }
        if (!W.ctx) {  // an encoder never opened: nothing to drain
            W.ended = true;
            changed_.notify_all();
            break;
        }
        FramePtr frame;
        const bool last = W.input.empty();  // finishing: the final drain
        if (!last) {
            frame = std::move(W.input.front());
            W.input.pop_front();
            --W.waiting;
        }
        W.busy = true;
        changed_.notify_all();  // room for Send
        lock.unlock();
        const int status = W.status < 0 ? W.status : EncodeOne(W, frame.get());
        if (frame) av_frame_unref(frame.get());
        if (last) W.ctx.reset();  // drained: its memory goes now
        lock.lock();
        W.busy = false;
        if (frame) KeepSpare(spare_frames_, std::move(frame));
        if (status < 0 && W.status == 0) W.status = status;
        if (last) W.ended = true;
        changed_.notify_all();
    }
}

int ParallelEncoder::Send(const AVFrame *Frame) {
    try {
        return SendCopy(Frame);
    } catch (const std::bad_alloc &) {
        return AVERROR(ENOMEM);
    }
}

int ParallelEncoder::SendCopy(const AVFrame *Frame) {
    if (draining_) return AVERROR_EOF;
    if (!Frame) {
        draining_ = true;
        const bool direct = single_from_ != INT64_MAX;  // the one encoder took over
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto &w : workers_) w->finish = true;
            if (single_ && !direct) single_->finish = true;
        }
        changed_.notify_all();
        if (direct) {
            FramePtr none;
            const int status = EncodeHere(*single_, none);
            if (status < 0) return status;
        }
        return 0;
    }
    const AVCodecContext *d = description_.get();
    if (Frame->width != d->width || Frame->height != d->height || Frame->format != d->pix_fmt)
        return AVERROR(EINVAL);
    const int64_t place = sent_ % plan_.run_length;  // in its run
    const int64_t run = sent_ / plan_.run_length;
    std::unique_lock<std::mutex> lock(mutex_);
    // Decided at the start of a run of the second round or later, once the
    // first run is out of its encoder (when is up to x264's look-ahead
    // thread; what is decided is not).
    // A smooth first picture gives every run to one encoder at once.
    if (sent_ == 0 && single_ && plan_.one_encoder_smoother > 0) {
        const double roughness = LumaRoughness(Frame);
        if (PrefersOneEncoderFromStart(plan_, roughness)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", roughness);
            decided_ = true;
            TakeOver(lock, std::string("for pictures this smooth (the first: ") + text +
                               " levels of fine detail a pixel)");
        }
    }
    if (sent_ == 0 && later_settings_) {
        if (single_from_ == 0) later_settings_.reset();  // not needed
        else OpenTheOthers(lock);
    }
    if (place == 0 && single_ && !decided_ && run > Count()) Decide(lock);
    Worker &w = run >= single_from_ ? *single_ : *workers_[static_cast<size_t>(run % Count())];
    FramePtr copy;
    if (!spare_frames_.empty()) {
        copy = std::move(spare_frames_.back());
        spare_frames_.pop_back();
    } else {
        copy.reset(av_frame_alloc());
    }
    if (!copy) return AVERROR(ENOMEM);
    const int ref = av_frame_ref(copy.get(), Frame);
    if (ref < 0) {
        KeepSpare(spare_frames_, std::move(copy));
        return ref;
    }
    // One encoder that has taken over encodes on the caller's thread, as
    // the encoder of a recording without parallel encoders does, and
    // counts its GOPs itself (it took over at a run's start, with a key
    // picture of its own). Of the others, each run starts with a key
    // picture, whatever the encoder counted.
    const bool direct = run >= single_from_;
    copy->pict_type = place == 0 && !direct && forced_keys_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Its encoder sees its runs end to end, one step apart: a jump over
    // the other encoders' runs would count as one long picture in its rate
    // control (more bytes for the next ones). Receive shifts them back.
    const int64_t shift =
        place == 0 && w.last_pts != AV_NOPTS_VALUE ? Frame->pts - (w.last_pts + w.step) : w.shift;
    copy->pts = Frame->pts - shift;
    // A new run r waits for the runs up to r - Count() - 2 to be out of
    // their encoders, so that no more than Count() + 2 runs are in flight.
    // Not for those after: a run's last pictures come out of its encoder
    // only while it takes its next run (r - Count() is on this encoder,
    // r - Count() - 1 on the one that has just begun run r - 1), and
    // waiting for them would keep the encoders taking turns.
    // (One encoder that has taken over holds no more than one encoder does.)
    if (!direct) {
        changed_.wait(lock, [&] {
            if (w.ended) return true;
            return w.waiting < plan_.queue && (place != 0 || RunsEncoded(run - Count() - 2));
        });
        try {
            w.input.push_back(std::move(copy));
        } catch (const std::bad_alloc &) {
            return AVERROR(ENOMEM);  // the picture is not sent
        }
        ++w.waiting;
    }
    lock.unlock();
    if (!direct) changed_.notify_all();

    if (place > 0) w.step = Frame->pts - shift - w.last_pts;
    w.last_pts = Frame->pts - shift;
    w.shift = shift;
    if (place == 0) runs_.push_back(Run{&w, shift});
    ++runs_.back().sent;
    pts_.push_back(Frame->pts);
    ++sent_;
    if (direct) return EncodeHere(w, copy);
    return 0;
}

// Encodes Frame (null: drains) with W's encoder on the caller's thread, for
// the one encoder that has taken over; a failure is W's too, for Receive.
int ParallelEncoder::EncodeHere(Worker &W, FramePtr &Frame) {
    const bool drain = !Frame;
    int status = W.status;
    if (status == 0) status = EncodeOne(W, Frame.get());
    if (Frame) av_frame_unref(Frame.get());
    std::lock_guard<std::mutex> lock(mutex_);
    if (Frame) KeepSpare(spare_frames_, std::move(Frame));
    if (status < 0 && W.status == 0) W.status = status;
    if (drain) {
        W.ctx.reset();  // drained: its memory goes now
        W.ended = true;
        changed_.notify_all();  // its thread ends
    }
    return status;
}

// True when runs 0 .. Last have each all their packets out of their
// encoder (run r is the (r / Count())-th of encoder r % Count(), and every
// run before the drain is whole), or when waiting for them is of no use:
// an encoder failed (it gives nothing more, and Receive reports the
// failure), or it holds a run's last pictures and waits for more (one that
// holds back more pictures than a run: x264 is kept from it, see Open).
// Called with mutex_ held.
bool ParallelEncoder::RunsEncoded(int64_t Last) const {
    const int64_t k = Count();
    for (int64_t i = 0; i < k && i <= Last; ++i) {
        const Worker &w = *workers_[static_cast<size_t>(i)];
        if (w.status < 0) return true;
        const bool waits_for_more = w.input.empty() && !w.busy;
        if (!waits_for_more && w.packets < ((Last - i) / k + 1) * plan_.run_length) return false;
    }
    return true;
}

// Opens the encoders Open left for the first picture, on the caller's
// thread as Open opens the first. One that does not open, or opens with
// other stream headers than the first, is left out (its thread ends) and
// the notes say so; the first encoder is always there. Called with Lock
// (on mutex_) held, before the first picture is sent.
void ParallelEncoder::OpenTheOthers(std::unique_lock<std::mutex> &Lock) {
    const CodecContextPtr settings = std::move(later_settings_);
    const AVCodecContext *d = description_.get();
    std::string why;
    for (auto &w : workers_) {
        if (w->ctx) continue;
        Lock.unlock();
        int status = 0;
        CodecContextPtr ctx;
        {
            // Opened on the host's thread: the encoder's threads start here.
            const SignalsBlockedForNewThreads quiet;
            ctx = OpenEncoderCopy(settings.get(), nullptr, plan_.threads_each, &status);
        }
        Lock.lock();
        const bool same = ctx && SameHeaders(ctx.get(), d);
        if (same) {
            w->ctx = std::move(ctx);
        } else {
            why = ctx ? "other stream headers" : StatusText(status);
            w->finish = true;  // without an encoder its thread ends
        }
    }
    if (why.empty()) return;
    changed_.notify_all();
    changed_.wait(Lock, [&] {
        return std::all_of(workers_.begin(), workers_.end(),
                           [](const std::unique_ptr<Worker> &W) { return W->ctx || W->ended; });
    });
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->ctx) {
            ++it;
            continue;
        }
        Lock.unlock();
        (*it)->thread.join();
        Lock.lock();
        it = workers_.erase(it);
    }
    change_ = std::to_string(workers_.size()) + " of " + std::to_string(plan_.count) +
              " encoders, the others did not open (" + why + ")";
}

// Whether single_ takes every run from now on, from the bytes of the first
// run. Not decided yet while the first run is not all out of its encoder.
// Called with Lock (on mutex_) held, at the start of a run.
void ParallelEncoder::Decide(std::unique_lock<std::mutex> &Lock) {
    const Worker &first = *workers_[0];
    if (first.status == 0 && first.packets < plan_.run_length) return;
    decided_ = true;
    const AVCodecContext *d = description_.get();
    if (first.status == 0 && PrefersOneEncoder(plan_, first.first_run_bytes, d->width, d->height)) {
        char bits[32];
        std::snprintf(bits, sizeof bits, "%.3f",
                      static_cast<double>(first.first_run_bytes) * 8 /
                          (static_cast<double>(plan_.run_length) * d->width * d->height));
        if (TakeOver(Lock, std::string("for pictures this easy (the first run: ") + bits + " bits per pixel)")) return;
    }
    single_->finish = true;  // its thread ends
    changed_.notify_all();
}

// Opens single_ and gives it every run from the next one on, once the
// other encoders have drained; Why goes into the notes. False, with
// nothing changed, when it does not open as the others did (other stream
// headers or delay). Called with Lock (on mutex_) held, at the start of a
// run.
bool ParallelEncoder::TakeOver(std::unique_lock<std::mutex> &Lock, const std::string &Why) {
    Worker &single = *single_;
    const AVCodecContext *d = description_.get();
    single.open_from = single_settings_.get();
    changed_.notify_all();
    changed_.wait(Lock, [&] { return single.open_done || single.ended; });
    const AVCodecContext *c = single.ctx.get();
    const bool same = c && SameHeaders(c, d) && c->has_b_frames == d->has_b_frames;
    if (!same) {
        single.ctx.reset();  // the thread is idle: it holds no picture
        single.finish = true;
        changed_.notify_all();
        return false;
    }
    single_from_ = sent_ / plan_.run_length;
    // The settings message once: the first encoder has written it, unless
    // the one encoder takes the first picture.
    single.drop_settings = sent_ > 0 && c->codec_id == AV_CODEC_ID_H264;
    // The sliced encoders finish the runs they have and drain before the
    // one encoder takes pictures: the memory of both is not needed at once
    // (x264 takes most of its memory as the pictures come).
    for (auto &w : workers_) w->finish = true;
    changed_.notify_all();
    changed_.wait(Lock, [&] {
        return std::all_of(workers_.begin(), workers_.end(), [](const std::unique_ptr<Worker> &W) { return W->ended; });
    });
    change_ = "one encoder of its own threads from picture " + std::to_string(sent_) + " on, " + Why;
    return true;
}

bool ParallelEncoder::RunComplete(const Run &R) const {
    return R.received == R.sent && (R.sent == plan_.run_length || draining_);
}

// The DTS of the next packet handed over, as x264 gives them to a single
// encoder with a delay of D pictures: packet n gets the pts of picture
// n - D; the first D get their own pts counted back by the time from the
// first picture to picture D, and a recording of D pictures or fewer, which
// has no picture D, keeps its pts. Runs are whole and in order, so the same
// rule keeps the DTS increasing and never above the pts across runs too.
int64_t ParallelEncoder::NextDts() {
    const size_t delay = static_cast<size_t>(delay_);
    const size_t n = static_cast<size_t>(handed_);
    int64_t dts;
    if (n < delay) {
        const int64_t back = pts_.size() > delay ? pts_[delay] - pts_[0] : 0;
        dts = pts_[n] - back;
    } else {
        dts = pts_.front();
        pts_.pop_front();
    }
    ++handed_;
    return dts;
}

// Whether the first packets' DTS are known: once picture D has come, or
// the recording has ended without it.
bool ParallelEncoder::DelayKnown() const {
    return draining_ || handed_ > 0 || sent_ > static_cast<int64_t>(delay_);
}

// The delay of an encoder (x265) whose first packet, First, has its pts
// counted back by the time from the first picture to picture D: D is the
// first picture at least that far from the first. The first run is the
// first encoder's and not shifted, so its times are the pictures' own.
void ParallelEncoder::LearnDelay(const AVPacket &First) {
    delay_from_dts_ = false;
    delay_ = 0;
    if (First.pts == AV_NOPTS_VALUE || First.dts == AV_NOPTS_VALUE || First.dts >= First.pts || pts_.empty()) return;
    const int64_t back = First.pts - First.dts;
    while (static_cast<size_t>(delay_) + 1 < pts_.size() && pts_[static_cast<size_t>(delay_)] - pts_[0] < back)
        ++delay_;
    if (pts_[static_cast<size_t>(delay_)] - pts_[0] < back) delay_ = static_cast<int>(pts_.size());
}

int ParallelEncoder::Receive(AVPacket *Packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        for (auto &w : workers_)
            if (w->status < 0) return w->status;
        if (single_ && single_->status < 0) return single_->status;
        while (!runs_.empty() && RunComplete(runs_.front())) runs_.pop_front();
        if (runs_.empty()) return draining_ ? AVERROR_EOF : AVERROR(EAGAIN);
        Run &run = runs_.front();
        Worker &w = *run.worker;
        if (delay_from_dts_ && !w.output.empty()) LearnDelay(*w.output.front());
        if (!delay_from_dts_ && !DelayKnown()) return AVERROR(EAGAIN);
        if (!w.output.empty()) {
            PacketPtr p = std::move(w.output.front());
            w.output.pop_front();
            av_packet_move_ref(Packet, p.get());
            KeepSpare(spare_packets_, std::move(p));
            // A run that does not start with a key picture would decode
            // from another run's pictures: the recording fails instead.
            const bool first = run.received++ == 0;
            lock.unlock();
            if (first && !(Packet->flags & AV_PKT_FLAG_KEY) && run.worker != single_.get()) {
                av_packet_unref(Packet);
                return AVERROR_BUG;
            }
            if (Packet->pts != AV_NOPTS_VALUE) Packet->pts += run.shift;
            Packet->dts = NextDts();
            return 0;
        }
        if (!draining_) return AVERROR(EAGAIN);
        // The encoder ended with pictures of this run not handed over.
        if (w.ended) return AVERROR_EXTERNAL;
        changed_.wait(lock);
    }
}

}  // namespace tormel
