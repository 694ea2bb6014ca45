/*
 * Produces the sound track of a recording and keeps it in step with the pictures. A file's sound
 * is copied or encoded by a thread of its own, while samples from the host are encoded in the
 * calls that bring samples or pictures. Either way AllowUpTo moves the limit the sound may reach,
 * finished packets gather in a queue, and WriteReady passes them to the muxer on the caller's
 * thread. The order is Open, Start, then AllowUpTo and WriteReady as pictures arrive, and Finish,
 * which tells the final length and drains the rest. The mutex guards the limits, the progress, the
 * queue and the flags; FIFO, converter and encoder belong to whichever thread encodes.
 */
#include "sound_track.h"

#include <algorithm>

#include "audio_encoder.h"
#include "failure.h"
#include "thread_signals.h"

namespace tormel {

namespace {

// How far the decoding runs ahead of the encoding, in samples of the
// encoder: enough to keep the encoder busy, little memory.
const int kDecodedAhead = 1 << 16;

// What the host's samples may be.
const int32_t kMostRate = 768000, kMostChannels = 64;
// Seconds the host's samples may run ahead of the pictures, waiting for
// them: the muxer's own interleaving reaches as far.
const int64_t kMostAhead = 10;

std::string RateText(int Rate) { return std::to_string(Rate) + " Hz"; }

}  // namespace

std::unique_ptr<SoundTrack> SoundTrack::Open(const SoundTrackSettings &Settings, AVFormatContext *Output) {
    std::unique_ptr<SoundTrack> t(new SoundTrack);
    t->length_ = Settings.length;
    t->copy_ = Settings.codec == "copy";
    // A positive host rate means the host supplies the samples, and input_ then stays null; later
    // code tells the two sources apart by that. A copied track needs no decoder.
    if (Settings.host_rate <= 0) t->input_ = AudioInput::Open(Settings.path, !t->copy_);
    t->stream_ = avformat_new_stream(Output, nullptr);
    t->packet_.reset(av_packet_alloc());
    if (!t->stream_ || !t->packet_) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    // nb_streams already counts the new stream, so the id equals its index: after one picture
    // stream it is 1.
    t->stream_->id = static_cast<int>(Output->nb_streams) - 1;
    if (t->copy_)
        t->OpenCopy(Settings, Output);
    else
        t->OpenEncoder(Settings, Output);
    return t;
}

void SoundTrack::OpenCopy(const SoundTrackSettings &Settings, AVFormatContext *Output) {
    const AVCodecParameters *par = input_->stream()->codecpar;
    const std::string container = Output->oformat->name;
    // Stricter than the choice of an encoder: an answer of "unknown" is refused too, since copied
    // packets cannot be changed to suit the container.
    if (avformat_query_codec(Output->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw Failure(TORMEL_E_UNSUPPORTED, "the " + container + " container cannot hold the " +
                                                avcodec_get_name(par->codec_id) + " audio of '" + Settings.path +
                                                "' as it is (audio_codec=copy): let it be encoded");
    if (avcodec_parameters_copy(stream_->codecpar, par) < 0)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    // The tag belongs to the source's container; zero lets the output's muxer pick its own.
    stream_->codecpar->codec_tag = 0;
    units_ = input_->stream()->time_base;
    // This is only a request, which the muxer may change when it writes the header. units_ keeps
    // the unit the packets are really counted in, and WritePacket converts between the two.
    stream_->time_base = units_;
    note_ = std::string("sound track: ") + avcodec_get_name(par->codec_id) + " copied from '" + Settings.path + "'";
}

void SoundTrack::OpenEncoder(const SoundTrackSettings &Settings, AVFormatContext *Output) {
    const AVCodec *codec = ChooseAudioEncoder(Output, Settings.codec);
    AVChannelLayout layout = {};
    int rate = Settings.host_rate;
    // The decoder's real rate and layout count for a file. For the host they are only the
    // announced ones, and WriteSamples may later bring others.
    if (input_) {
        rate = input_->decoder()->sample_rate;
        if (av_channel_layout_copy(&layout, &input_->decoder()->ch_layout) < 0)
            throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track's encoder");
    } else {
        av_channel_layout_default(&layout, Settings.host_channels);
    }
    try {
        encoder_ = AudioEncoderContext(codec, rate, layout, Settings.bitrate,
                                       Output->oformat->flags & AVFMT_GLOBALHEADER);
    } catch (...) {
        // The layout is a plain C structure that may own memory, so it is released by hand on both
        // ways out.
        av_channel_layout_uninit(&layout);
        throw;
    }
    av_channel_layout_uninit(&layout);
    int ret;
    {
        const SignalsBlockedForNewThreads quiet;  // an encoder's threads start here
        ret = avcodec_open2(encoder_.get(), codec, nullptr);
    }
    if (ret < 0)
        throw Failure(UnlessOutOfMemory(ret, TORMEL_E_UNSUPPORTED),
                      std::string(codec->name) + " refused to open for the sound track at " +
                          RateText(encoder_->sample_rate) + ", " +
                          std::to_string(encoder_->ch_layout.nb_channels) + " channels (" + StatusText(ret) + ")");
    // Must follow the opening, which is what fills in the extradata and the frame size that the
    // muxer needs.
    if (avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track's parameters");
    units_ = encoder_->time_base;
    stream_->time_base = units_;
    // Encoders that take frames of any size report 0, and chunk_ then keeps its initial value.
    if (encoder_->frame_size > 0) chunk_ = encoder_->frame_size;
    // The host's converter waits for the first samples, whose format is not known before.
    if (input_) {
        const AVCodecContext *dec = input_->decoder();
        UseConverter(dec->sample_fmt, dec->sample_rate, dec->ch_layout);
    }
    OpenBuffers(input_ ? "'" + Settings.path + "'" : std::string("the host"));
    note_ = std::string("sound track: ") + codec->name + " at " + RateText(encoder_->sample_rate) + ", " +
            std::to_string(encoder_->ch_layout.nb_channels) + " channels, " +
            std::to_string(encoder_->bit_rate / 1000) + " kb/s, from " +
            (input_ ? "'" + Settings.path + "'" : std::string("the host's samples"));
}

// The converter from samples of Format at Rate in Layout to the encoder's.
void SoundTrack::UseConverter(enum AVSampleFormat Format, int Rate, const AVChannelLayout &Layout) {
    // FFmpeg 5.1 takes the layouts as writable: copies are given. A file
    // that names no channels gets the usual layout of their number.
    AVChannelLayout from = {}, to = {};
    int ret = 0;
    if (Layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&from, Layout.nb_channels);
    else
        ret = av_channel_layout_copy(&from, &Layout);
    // Each step runs only if the one before succeeded. Both layouts began zeroed, so they can be
    // released below whatever happened.
    if (ret >= 0) ret = av_channel_layout_copy(&to, &encoder_->ch_layout);
    SwrContext *swr = nullptr;
    if (ret >= 0)
        ret = swr_alloc_set_opts2(&swr, &to, encoder_->sample_fmt, encoder_->sample_rate, &from, Format, Rate, 0,
                                  nullptr);
    av_channel_layout_uninit(&from);
    av_channel_layout_uninit(&to);
    // Owned before swr_init, so that a failure frees it; resampler_ is replaced only once the new
    // converter works.
    std::unique_ptr<SwrContext, SwrDeleter> made(swr);
    if (ret >= 0) ret = swr_init(swr);
    // A format that cannot be converted is blamed on the file as unsupported, or on the host as a
    // bad argument.
    if (ret < 0)
        throw Failure(ret == AVERROR(ENOMEM) ? TORMEL_E_NOMEM : input_ ? TORMEL_E_UNSUPPORTED : TORMEL_E_ARGUMENT,
                      "the sound track's samples cannot be converted from " + RateText(Rate) + " " +
                          av_get_sample_fmt_name(Format) + " to " + RateText(encoder_->sample_rate) + " " +
                          av_get_sample_fmt_name(encoder_->sample_fmt) + " (" + StatusText(ret) + ")");
    resampler_ = std::move(made);
}

void SoundTrack::OpenBuffers(const std::string &From) {
    // chunk_ is only the starting size: the FIFO grows when more is written.
    fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, chunk_));
    decoded_.reset(av_frame_alloc());
    converted_.reset(av_frame_alloc());
    frame_.reset(av_frame_alloc());
    const std::string memory = "out of memory for the sound track from " + From;
    if (!fifo_ || !decoded_ || !converted_ || !frame_) throw Failure(TORMEL_E_NOMEM, memory);
    frame_->format = encoder_->sample_fmt;
    // The frame's buffers are allocated for chunk_ samples, so EncodeFrom must not be asked for
    // more than that.
    frame_->nb_samples = chunk_;
    frame_->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_.get(), 0) < 0)
        throw Failure(TORMEL_E_NOMEM, memory);
}

SoundTrack::~SoundTrack() {
    {
        // The flag is set under the mutex so that a thread between testing its condition and going
        // to sleep cannot miss the wake-up. The join must end before the members the thread uses
        // are destroyed.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SoundTrack::Start() {
    // Host samples are encoded in the caller's own calls and need no thread.
    if (!input_) return;
    const SignalsBlockedForNewThreads quiet;
    thread_ = std::thread([this] { Run(); });
}

int64_t SoundTrack::Units(int64_t End, AVRational TimeBase) const {
    // Rounding down keeps the sound from passing the pictures: one picture of 1001/30000 s at
    // 48000 Hz is 1601.6 samples and allows 1601. PASS_MINMAX leaves the extreme int64 values as
    // they are instead of scaling them.
    return av_rescale_q_rnd(End, TimeBase, units_, static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

// Lets go of a caller waiting in AllowUpTo: a file shorter than the pictures may never bring
// encoded_ close enough to the limit.
void SoundTrack::FileEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_ended_ = true;
    }
    changed_.notify_all();
}

void SoundTrack::AllowUpTo(int64_t End, AVRational TimeBase) {
    const int64_t units = Units(End, TimeBase);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The limit only grows; an equal or earlier end changes nothing and does not wait.
        if (units <= allowed_) return;
        allowed_ = units;
        if (!from_host()) {
            changed_.notify_all();
            // A thread that fell far behind (a machine short of cores) holds
            // the pictures' packets in the muxer's interleaving, where a kill
            // would lose them: the pictures wait for it to come within a
            // second and a frame.
            const int64_t behind = av_rescale_q(1, AVRational{1, 1}, units_) + chunk_;
            // At 48000 Hz with frames of 1024, behind is 49024: a limit of 96000 returns once
            // encoded_ reaches 46976. done_ is among the conditions so that a thread that failed
            // does not hold up the pictures.
            changed_.wait(lock, [&] { return stop_ || done_ || file_ended_ || encoded_ + behind >= allowed_; });
            return;
        }
    }
    // After a failure the host's track stays stopped, while the pictures go on.
    if (!problem_.empty()) return;
    try {
        EncodeHost(false);
    } catch (const Failure &f) {
        problem_ = "the sound track failed: " + f.message;  // told at the next samples and at the finish
    }
}

void SoundTrack::WriteSamples(const void *Samples, int64_t Count, int Format, int32_t Rate, int32_t Channels) {
    // The arguments are checked before anything is changed, and a refusal here does not set
    // problem_: the host may call again with better ones.
    if (!from_host())
        throw Failure(TORMEL_E_ARGUMENT, "the sound track comes from a file: the recording takes no samples");
    if (!problem_.empty()) throw Failure(TORMEL_E_ENCODER, problem_);
    enum AVSampleFormat format;
    switch (Format) {
        case TORMEL_SAMPLES_S16: format = AV_SAMPLE_FMT_S16; break;
        case TORMEL_SAMPLES_F32: format = AV_SAMPLE_FMT_FLT; break;
        default: throw Failure(TORMEL_E_ARGUMENT, "unknown sample format " + std::to_string(Format));
    }
    const int bytes = av_get_bytes_per_sample(format);
    if (Rate < 1 || Rate > kMostRate)
        throw Failure(TORMEL_E_ARGUMENT, "the sample rate " + std::to_string(Rate) + " is not 1 to " +
                                             std::to_string(kMostRate));
    if (Channels < 1 || Channels > kMostChannels)
        throw Failure(TORMEL_E_ARGUMENT, std::to_string(Channels) + " channels: 1 to " +
                                             std::to_string(kMostChannels) + " are taken");
    if (Count < 0) throw Failure(TORMEL_E_ARGUMENT, "the count of samples is negative");
    if (Count > 0 && !Samples) throw Failure(TORMEL_E_ARGUMENT, "the samples are NULL");
    const int64_t frameBytes = static_cast<int64_t>(bytes) * Channels;
    int64_t total = 0;
    // Once the total number of bytes fits, the offsets computed in the loop below fit as well.
    if (__builtin_mul_overflow(Count, frameBytes, &total))
        throw Failure(TORMEL_E_ARGUMENT, "the count of samples " + std::to_string(Count) + " is too large");
    // The window in which samples may run ahead of the pictures.
    const int64_t ahead = av_audio_fifo_size(fifo_.get()) + av_rescale(Count, encoder_->sample_rate, Rate);
    // Counted at the encoder's rate, from the pictures' end to the end of the FIFO plus these
    // samples. With encoder and pictures level, an empty FIFO and 48000 Hz, 441000 samples at
    // 44100 Hz make 480000, exactly 10 s, and are taken; one more is refused.
    if (encoded_ + ahead - allowed_ > kMostAhead * encoder_->sample_rate)
        throw Failure(TORMEL_E_ARGUMENT, "the samples would run more than " + std::to_string(kMostAhead) +
                                             " s ahead of the pictures: hand over pictures first");
    if (Format != host_format_ || Rate != host_rate_ || Channels != host_channels_) {
        // The samples the old converter holds go first.
        if (resampler_) Convert(nullptr, 0);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, Channels);
        UseConverter(format, Rate, layout);
        // Remembered only after the converter was made, so a format that failed is tried afresh
        // when it comes again.
        host_format_ = Format;
        host_rate_ = Rate;
        host_channels_ = Channels;
    }
    const uint8_t *p = static_cast<const uint8_t *>(Samples);
    for (int64_t done = 0; done < Count;) {
        // Pieces keep the count within an int and the converted frame small: 100000 samples go as
        // 65536 and 34464.
        const int n = static_cast<int>(std::min<int64_t>(Count - done, kDecodedAhead));
        // Both formats taken from the host are interleaved, so a single plane pointer is enough.
        const uint8_t *data[1] = {p + done * frameBytes};
        Convert(data, n);
        done += n;
    }
    try {
        EncodeHost(false);
    } catch (const Failure &f) {
        // Unlike a bad argument, an encoding failure is kept, and the calls that follow report it
        // again.
        problem_ = "the sound track failed: " + f.message;
        throw Failure(f.code, problem_);
    }
}

// The host's samples in the FIFO encoded up to the pictures' end, or at
// the End as the length says.
void SoundTrack::EncodeHost(bool End) {
    for (;;) {
        const int64_t buffered = av_audio_fifo_size(fifo_.get());
        if (!End) {
            // Before the end only full chunks leave, and only when the whole chunk lies within the
            // pictures; the remainder stays in the FIFO for a later call.
            if (buffered < chunk_ || encoded_ + chunk_ > allowed_) return;
            EncodeFrom(chunk_, chunk_);
            continue;
        }
        // Nothing passes cut_, so the last frame may be shorter than a chunk.
        const int64_t wanted = std::min<int64_t>(chunk_, cut_ - encoded_);
        if (wanted <= 0) break;
        // Too few samples are stretched with silence as far as pad_, but real samples are not
        // dropped for it. With chunks of 1024, encoded_ 47104, pad_ 48000 and 100 buffered, the
        // frame has 896 samples: 100 real and 796 silent. The next pass finds nothing left and
        // ends.
        const int64_t samples =
            buffered >= wanted ? wanted : std::max<int64_t>(buffered, std::min<int64_t>(wanted, pad_ - encoded_));
        if (samples <= 0) break;
        EncodeFrom(static_cast<int>(std::min(buffered, samples)), static_cast<int>(samples));
    }
    Encode(nullptr);
}

// True only when there was room at once. After a wait it returns false even if room came, because
// Finish may have set cut_ and pad_ meanwhile and the caller must work out its frame again.
bool SoundTrack::WaitForRoom(int64_t Samples) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (encoded_ + Samples <= allowed_) return true;
    changed_.wait(lock, [&] { return stop_ || encoded_ + Samples <= allowed_ || end_known_; });
    return false;
}

void SoundTrack::Push(AVPacket *Packet) {
    PacketPtr p(av_packet_alloc());
    if (!p) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    // Moves the reference and leaves Packet blank, so the caller can use the same packet for the
    // next one.
    av_packet_move_ref(p.get(), Packet);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(p));
    }
    changed_.notify_all();
}

void SoundTrack::Run() {
    // An exception leaving a thread's function would end the process, so each is turned into a
    // text. problem_ is written before done_ is set under the mutex, so whoever sees done_ there
    // can read it.
    try {
        if (copy_)
            RunCopy();
        else
            RunEncoding();
    } catch (const Failure &f) {
        problem_ = "the sound track failed: " + f.message;
    } catch (...) {
        problem_ = "the sound track failed: out of memory";
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

void SoundTrack::Encode(AVFrame *Frame) {
    // A null Frame starts the draining. Packets are fetched after each send until the encoder
    // wants more input (EAGAIN) or is drained (EOF), so the next send finds room.
    int ret = avcodec_send_frame(encoder_.get(), Frame);
    if (ret < 0) throw Failure(TORMEL_E_ENCODER, std::string(encoder_->codec->name) + ": " + StatusText(ret));
    while ((ret = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) Push(packet_.get());
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        throw Failure(TORMEL_E_ENCODER, std::string(encoder_->codec->name) + ": " + StatusText(ret));
}

// One frame of Samples samples: Available of them from the FIFO, silence
// after them.
void SoundTrack::EncodeFrom(int Available, int Samples) {
    // The encoder may still hold a reference to the last frame's buffers; they are then replaced
    // by copies before being written over.
    if (av_frame_make_writable(frame_.get()) < 0) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    const int channels = encoder_->ch_layout.nb_channels;
    const int taken = Available > 0 ? av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(frame_->data), Available) : 0;
    if (taken < 0) throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    // A short last frame is filled up with silence by encoders that take
    // only whole frames.
    const bool whole = encoder_->frame_size > 0 &&
                       !(encoder_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    frame_->nb_samples = whole ? chunk_ : Samples;
    if (frame_->nb_samples > taken)
        av_samples_set_silence(frame_->data, taken, frame_->nb_samples - taken, channels, encoder_->sample_fmt);
    // The encoder's time base is one sample, so the count so far is the timestamp.
    frame_->pts = encoded_;
    Encode(frame_.get());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts Samples, not the silence added to make a whole frame, so progress stays
        // comparable with cut_ and pad_.
        encoded_ += Samples;
    }
    changed_.notify_all();
}

void SoundTrack::Convert(const uint8_t *const *Data, int Count) {
    // An upper bound that includes samples held back by the resampler; the real number is known
    // only after the conversion. Null Data asks for the held samples alone.
    const int most = swr_get_out_samples(resampler_.get(), Data ? Count : 0);
    if (most < 0) throw Failure(TORMEL_E_UNSUPPORTED, "the sound track's samples cannot be converted");
    if (most == 0) return;
    av_frame_unref(converted_.get());
    converted_->format = encoder_->sample_fmt;
    converted_->nb_samples = most;
    if (av_channel_layout_copy(&converted_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(converted_.get(), 0) < 0)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
    const int got = swr_convert(resampler_.get(), converted_->data, most, const_cast<const uint8_t **>(Data),
                                Data ? Count : 0);
    if (got < 0) throw Failure(TORMEL_E_UNSUPPORTED, "the sound track's samples cannot be converted: " + StatusText(got));
    // The FIFO grows as needed, so a short write means that memory ran out.
    if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(converted_->data), got) < got)
        throw Failure(TORMEL_E_NOMEM, "out of memory for the sound track");
}

// Each pass decodes at most one frame and encodes at most one, looking at stop_ in between. The
// FIFO is used by this thread alone, and encoded_ is changed by it alone, so it reads both without
// the lock.
void SoundTrack::RunEncoding() {
    bool fileEnded = false;
    for (;;) {
        // Decode ahead while the encoder waits for the pictures.
        if (!fileEnded && av_audio_fifo_size(fifo_.get()) < kDecodedAhead) {
            const int ret = input_->NextFrame(decoded_.get());
            if (ret == AVERROR_EOF) {
                fileEnded = true;
                Convert(nullptr, 0);  // what the resampler still holds
                FileEnded();
            } else if (ret < 0) {
                throw Failure(TORMEL_E_ENCODER, "decoding it failed: " + StatusText(ret));
            } else {
                // extended_data, not data, because planar sound of more than eight channels has
                // more planes than data can point to.
                Convert(decoded_->extended_data, decoded_->nb_samples);
                av_frame_unref(decoded_.get());
            }
        }
        int64_t cut, pad;
        bool endKnown;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            // Copied together under one lock, so that the sums below use limits that belong to the
            // same moment.
            cut = cut_;
            pad = pad_;
            endKnown = end_known_;
        }
        const int64_t buffered = av_audio_fifo_size(fifo_.get());
        const int64_t wanted = std::min<int64_t>(chunk_, cut - encoded_);
        if (wanted <= 0) break;  // cut here
        // A full frame can go at any time; a shorter one must wait until the file is finished and
        // the end is known, as only then is it surely the last.
        if (buffered >= wanted || (fileEnded && endKnown)) {
            // The end: the file's rest, then silence up to the padding.
            int64_t samples = wanted;
            // The same sum as in EncodeHost. A pad of 0 gives nothing positive, so only the file's
            // own rest is encoded.
            if (buffered < wanted) samples = std::max<int64_t>(buffered, std::min<int64_t>(wanted, pad - encoded_));
            if (samples <= 0) break;
            // Until the end is told, no further than the pictures reach.
            if (!endKnown && !WaitForRoom(samples)) continue;
            EncodeFrom(static_cast<int>(std::min(buffered, samples)), static_cast<int>(samples));
        } else if (fileEnded) {
            // Nothing left to decode: wait for the end to be told.
            std::unique_lock<std::mutex> lock(mutex_);
            // How much silence must follow depends on the end, so the thread sleeps here instead
            // of going round the loop.
            changed_.wait(lock, [&] { return stop_ || end_known_; });
        }
    }
    Encode(nullptr);  // the encoder's last packets
}

void SoundTrack::RunCopy() {
    for (;;) {
        const int ret = input_->NextPacket(packet_.get());
        if (ret == AVERROR_EOF) return FileEnded();
        if (ret < 0) throw Failure(TORMEL_E_IO, "reading it failed: " + StatusText(ret));
        int64_t &first = first_time_;
        const int64_t start = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        // Times are shifted so that the track begins at zero: with a first time of 1105, packets
        // at 1105 and 2129 become 0 and 1024. A first packet without times leaves the others
        // unshifted.
        if (first == AV_NOPTS_VALUE) first = start == AV_NOPTS_VALUE ? 0 : start;
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= first;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= first;
        // A packet without a presentation time is taken to start where the last one ended.
        const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : encoded_;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || at <= allowed_ || end_known_; });
            // Packets cannot be split: one that starts before the cut is kept whole, and the first
            // at or after it ends the copy. No silence is added here, so pad_ has no effect on a
            // copied track.
            if (stop_ || at >= cut_) return;
            encoded_ = at + std::max<int64_t>(packet_->duration, 0);
        }
        Push(packet_.get());
    }
}

int SoundTrack::WritePacket(AVPacket *Packet, AVFormatContext *Output) {
    // The muxer may have chosen another unit: 1024 samples in 1/48000 s become 21 in 1/1000 s.
    // This must run after the header is written, when stream_->time_base is final.
    av_packet_rescale_ts(Packet, units_, stream_->time_base);
    Packet->stream_index = stream_->index;
    const int ret = av_interleaved_write_frame(Output, Packet);
    av_packet_unref(Packet);
    return ret;
}

int SoundTrack::WriteReady(AVFormatContext *Output) {
    std::deque<PacketPtr> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is taken in one swap, so the thread can go on pushing while the muxer writes.
        // After an error the packets not yet written are freed with the local queue.
        ready.swap(ready_);
    }
    for (PacketPtr &p : ready) {
        const int ret = WritePacket(p.get(), Output);
        if (ret < 0) return ret;
    }
    return 0;
}

int SoundTrack::Finish(int64_t End, AVRational TimeBase, AVFormatContext *Output) {
    const int64_t end = Units(End, TimeBase);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_known_ = true;
        // With the limit gone and the end known, a waiting thread can run on to the end of the
        // track.
        allowed_ = INT64_MAX;
        // Video cuts at the pictures' end; Audio neither cuts nor pads. Otherwise nothing is cut
        // but silence is added up to the pictures' end, so the longer of the two decides.
        cut_ = length_ == AudioLength::Video ? end : INT64_MAX;
        pad_ = length_ == AudioLength::Audio ? 0 : end;
    }
    changed_.notify_all();
    if (from_host()) {
        if (problem_.empty()) {
            try {
                // The resampler's last samples must be in the FIFO before the encoder is drained.
                if (resampler_) Convert(nullptr, 0);
                EncodeHost(true);
            } catch (const Failure &f) {
                // The result returned is the muxer's; a failure of the sound itself is left in
                // problem_, and packets made before it are still written.
                problem_ = "the sound track failed: " + f.message;
            }
        }
        return WriteReady(Output);
    }
    // Without a running thread there is nothing to wait for, only packets to write.
    if (!thread_.joinable()) return WriteReady(Output);
    for (;;) {
        bool done;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
            // Read before the queue is emptied: the thread pushes nothing after setting done_, so
            // the WriteReady that follows gets the last packets. Writing during the wait keeps the
            // queue from holding the whole rest of the track.
            done = done_;
        }
        const int ret = WriteReady(Output);
        // The thread is left running on this way out; the destructor stops and joins it.
        if (ret < 0) return ret;
        if (done) break;
    }
    if (thread_.joinable()) thread_.join();
    return WriteReady(Output);
}

}  // namespace tormel
