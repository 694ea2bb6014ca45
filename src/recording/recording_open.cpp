// Opening a recording, in stages: the container, the encoder, the stream,
// the rate, the encoder's settings, the output's checks, the encoders, the
// pictures and their converter, the file and its header.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "buffer_pool.h"
#include "codec_config.h"
#include "colour_choice.h"
#include "container_rules.h"
#include "container_tags.h"
#include "convert.h"
#include "deep_format.h"
#include "deep_rows.h"
#include "encoder_settings.h"
#include "failure.h"
#include "file_name.h"
#include "local_output.h"
#include "log_router.h"
#include "muxer_settings.h"
#include "open_encoder.h"
#include "rate_control.h"
#include "rational.h"
#include "recording.h"
#include "recorder_options.h"
#include "segment_recording.h"
#include "segment_source.h"
#include "sink_rules.h"
#include "stream_headers.h"
#include "thread_signals.h"
#include "thread_start.h"
#include "time_base.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

const double RatePrecision = 0.000001;

[[noreturn]] void Fail(int Code, const std::string &Message) { throw Failure(Code, Message); }

std::string RateText(AVRational R) { return std::to_string(R.num) + "/" + std::to_string(R.den); }

// A rate as a host gave it, in the fewest digits that read back as the same
// double (1e+300, 29.97).
std::string RateText(double Fps) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, Fps);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::to_string(Fps);
}

// Why the file could not be created, in words a user can act on.
std::string CreateProblem(const std::string &Path, int Status) {
    const size_t slash = Path.find_last_of('/');
    if (Status == AVERROR(ENOENT) && slash != std::string::npos && slash > 0) {
        const std::string folder = Path.substr(0, slash);
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) return "the folder '" + folder + "' does not exist";
    }
    return "cannot create '" + Path + "': " + StatusText(Status);
}

}  // namespace

// The stages of an open, in order. Each throws Failure; what it made is
// then released with the recorder.
void Recorder::OpenSteps(const RecorderRequest &Request) {
    RecorderOptions options = ParseRecorderOptions(Request.options, Request.width, Request.height);
    options.exports_defaults = Request.exports_defaults;
    options_text_ = Request.options ? Request.options : "";
    join_ = Request.join;
    if (!segment_.path.empty()) AddNote(FixSegmentOptions(options));
    path_ = Request.path;
    width_ = Request.width;
    height_ = Request.height;
    CheckPictureSize(options);
    content_width_ = encoded_width_ = options.size_given ? options.width : width_;
    content_height_ = encoded_height_ = options.size_given ? options.height : height_;

    OpenContainer(options);
    const AVCodec *codec = ChooseEncoder(options);
    CodecContextPtr ctx = NewStream(codec);
    SetRate(Request, options, ctx.get());
    ConfigureEncoder(options, output_.get(), ctx.get());
    ChooseCodedSize(options, ctx.get());
    CheckOutput(ctx.get());
    OpenEncoders(options, ctx.get());
    AllocatePictures(options);
    OpenSoundTrack(options);
    WriteHeader();
    if (sound_) sound_->Start();
    open_ = true;
}

// The container: by name, else from the extension, else the MPEG program
// stream; every file it opens is a local one. Its tags go in now, before
// the header. A sink has no name: the container is named, and must be one
// the sink can take.
void Recorder::OpenContainer(const RecorderOptions &Options) {
    // A segment's sink stands for the file path_ names.
    const bool named = !path_.empty();
    if (sink_ && !named && Options.format.empty())
        Fail(TORMEL_E_OPTION, "a sink has no file name to take the container from: name it with format=NAME "
                              "(matroska, mpegts, webm, mp4, ...)");
    // LocalUrl makes a name with ":" (pipe:1, tcp://...) a plain file name,
    // and OpenLocalFile keeps every opening to the file protocol.
    const std::string url = sink_ && !named ? std::string() : LocalUrl(path_);
    // The choice is made here, before the allocation: a failing
    // avformat_alloc_output_context2 means no container or no memory, and
    // only out of memory is left once the container is known.
    const char *container = nullptr;
    if (!Options.format.empty()) {
        if (!av_guess_format(Options.format.c_str(), nullptr, nullptr))
            Fail(TORMEL_E_OPTION, "FFmpeg has no container named '" + Options.format + "'");
        container = Options.format.c_str();
    } else if (!av_guess_format(nullptr, url.c_str(), nullptr)) {
        container = "mpeg";
    }
    AVFormatContext *raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, container, url.c_str());
    if (!raw) Fail(TORMEL_E_NOMEM, "out of memory for the output");
    output_.reset(raw);
    container_ = output_->oformat->name;
    output_->io_open = OpenLocalFile;
    output_->opaque = &open_failure_;
    if (sink_) {
        const std::string refused = SinkProblem(output_.get(), sink_->seekable(), Options.fragment);
        if (!refused.empty()) Fail(TORMEL_E_UNSUPPORTED, refused);
        // The sink is the only output: no file is opened, and the context
        // (the sink's) is not closed with the output.
        output_->io_open = RefuseToOpen;
        output_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // Every packet goes to the file when it is written: a write failure (a
    // full disk) then fails the picture that met it, and no picture reported
    // as recorded waits in an output buffer that can no longer be written.
    output_->flush_packets = 1;
    // A joined file is the same bytes for the same segments: no random
    // identifiers (Matroska's segment and track UIDs).
    if (join_) output_->flags |= AVFMT_FLAG_BITEXACT;
    SetTags(Options.tags, output_.get());
}

// The encoder: by name, else the container's default.
const AVCodec *Recorder::ChooseEncoder(const RecorderOptions &Options) {
    const AVCodec *codec = nullptr;
    if (!Options.codec.empty()) {
        codec = avcodec_find_encoder_by_name(Options.codec.c_str());
        if (!codec) Fail(TORMEL_E_OPTION, "FFmpeg has no encoder named '" + Options.codec + "'");
        if (codec->type != AVMEDIA_TYPE_VIDEO)
            Fail(TORMEL_E_OPTION, "the encoder '" + Options.codec + "' is not a video encoder");
        if (avformat_query_codec(output_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
            Fail(TORMEL_E_UNSUPPORTED, "the " + container_ + " container cannot hold " + codec->name + " video");
    } else {
        const enum AVCodecID video = ContainerVideoCodec(output_.get());
        if (video == AV_CODEC_ID_NONE)
            Fail(TORMEL_E_UNSUPPORTED, "the " + container_ + " container holds no video");
        codec = avcodec_find_encoder(video);
        if (!codec)
            Fail(TORMEL_E_UNSUPPORTED, std::string("this FFmpeg has no encoder for ") +
                                           avcodec_get_name(video) + ", the video of the " +
                                           container_ + " container");
    }
    encoder_name_ = codec->name;
    return codec;
}

// The video stream, and the settings of its encoder at the encoded size.
CodecContextPtr Recorder::NewStream(const AVCodec *Codec) {
    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_) Fail(TORMEL_E_NOMEM, "out of memory for the stream");
    stream_->id = static_cast<int>(output_->nb_streams) - 1;
    CodecContextPtr ctx(avcodec_alloc_context3(Codec));
    if (!ctx) Fail(TORMEL_E_NOMEM, "out of memory for the encoder");
    ctx->codec_id = Codec->id;
    ctx->width = encoded_width_;
    ctx->height = encoded_height_;
    MarkForLog(ctx.get());  // every encoder opened from it carries the mark
    return ctx;
}

// The rate: an exact fraction, fitted to the encoder's list; one picture is
// one unit of the time base.
void Recorder::SetRate(const RecorderRequest &Request, const RecorderOptions &Options, AVCodecContext *Ctx) {
    const AVCodec *codec = Ctx->codec;
    AVRational asked = Request.rate;
    if (asked.den == 0) {
        try {
            asked = Convertir(Request.fps, RatePrecision);
        } catch (const EOverflow &) {
            Fail(TORMEL_E_UNSUPPORTED, "the rate " + RateText(Request.fps) + " has no 32-bit fraction");
        }
    }
    AVRational fitted;
    try {
        fitted = GetSupportedFramerate(SupportedFramerates(codec), asked);
    } catch (const EOverflow &) {
        Fail(TORMEL_E_UNSUPPORTED, std::string(codec->name) + " has no rate near " + RateText(asked));
    }
    if (!Options.fit_rate && av_cmp_q(fitted, asked) != 0)
        Fail(TORMEL_E_UNSUPPORTED, std::string(codec->name) + " accepts no rate " + RateText(asked) +
                                       " (the nearest it lists is " + RateText(fitted) + ")");
    if (fitted.num <= 0 || fitted.den <= 0)
        Fail(TORMEL_E_UNSUPPORTED, "the rate " + RateText(asked) + " is too small to give a time base");
    rate_ = fitted;
    stream_->time_base = Swap(fitted);
    if (Options.time_base.num) {
        // Times in the host's unit; the rate stays the stream's nominal one.
        const std::string refused = TimeBaseCodecProblem(codec, Options.time_base);
        if (!refused.empty()) Fail(TORMEL_E_UNSUPPORTED, refused);
        time_base_ = Options.time_base;
        stream_->time_base = time_base_;
        picture_units_ = UnitsPerPicture(time_base_, fitted);
    }
    Ctx->time_base = stream_->time_base;
    Ctx->framerate = fitted;
}

// What must hold before anything is opened: the output writes local files
// only (now that the muxer's options are set), and the encoder can code a
// picture within its budget.
void Recorder::CheckOutput(const AVCodecContext *Configured) {
    if (KeepToFiles(output_.get()) < 0) Fail(TORMEL_E_NOMEM, "out of memory for the output's settings");
    const std::string network = NetworkProblem(output_.get());
    if (!network.empty()) Fail(TORMEL_E_UNSUPPORTED, network);
    const std::string budget = PictureBudgetProblem(Configured);
    if (!budget.empty()) Fail(TORMEL_E_UNSUPPORTED, budget);
}

// The encoders, as the plan for this machine says; why, in the notes.
void Recorder::OpenEncoders(const RecorderOptions &Options, const AVCodecContext *Configured) {
    if (join_) {
        encoder_ = SegmentSource::Open(*join_);
        if (!encoder_) Fail(TORMEL_E_IO, join_->problem);
        AddNote("encoders: none, the packets of " + std::to_string(join_->count()) + " segments joined");
        const char *pixel_format = av_get_pix_fmt_name(encoder_->Context()->pix_fmt);
        pixel_format_ = pixel_format ? pixel_format : "";
        return;
    }
    const EncoderPlan plan = PlanEncoders(Configured, UsableCores(), Options.encoders);
    int status = 0;
    std::string reason;
    {
        const SignalsBlockedForNewThreads quiet;  // the encoders' threads start here
        encoder_ = OpenEncoder(Configured, plan, &reason, &status);
    }
    if (!encoder_) {
        if (!ThreadCanStart())
            Fail(TORMEL_E_UNSUPPORTED, encoder_name_ + " could not open: the system refuses the process new threads "
                                       "(its limit on threads or processes, ulimit -u, is reached); raise the "
                                       "limit, or give the option threads=1");
        const char *pix = av_get_pix_fmt_name(Configured->pix_fmt);
        Fail(UnlessOutOfMemory(status, TORMEL_E_UNSUPPORTED),
             encoder_name_ + " refused to open for " + std::to_string(encoded_width_) + "x" +
                 std::to_string(encoded_height_) + " " + (pix ? pix : "?") + " at " + RateText(rate_) + "/s (" +
                 StatusText(status) + ")");
    }
    if (!StreamHeadersComplete(encoder_->Context()))
        Fail(TORMEL_E_ENCODER, encoder_name_ + " opened without whole stream headers (out of memory inside it?)");
    AddNote("encoders: " + reason);
    AddNote("rate control: " + RateControlNote(Options, Configured));
    const char *pixel_format = av_get_pix_fmt_name(encoder_->Context()->pix_fmt);
    pixel_format_ = pixel_format ? pixel_format : "";
    encoders_ = encoder_->Count();
}

// The encoder's picture, its packet and the converter from the host's
// pictures.
void Recorder::AllocatePictures(const RecorderOptions &Options) {
    const AVCodecContext *enc = encoder_->Context();
    colours_ = ConversionColours(enc, Options.exports_defaults);
    picture_.reset(NewPicture(enc->pix_fmt, enc->width, enc->height));
    packet_.reset(av_packet_alloc());
    {
        const SignalsBlockedForNewThreads quiet;  // the conversion's threads start here
        // For the layout the host said its pictures come in, BGR24 else.
        converter_format_ = Options.layout ? ConverterSource(*Options.layout, KeepsDeepPixels(enc->pix_fmt))
                                           : AV_PIX_FMT_BGR24;
        converter_ = NewConverter(converter_format_);
    }
    const std::string colours = ColoursNote(enc);
    if (!colours.empty()) AddNote(colours);
    if (Options.layout && IsDeep(*Options.layout)) {
        bool byOption = false;
        for (const auto &kv : Options.others) byOption = byOption || kv.first == "pixel_format";
        AddNote(DepthNote(*Options.layout, enc, byOption));
    }
    if (!picture_ || !packet_ || !converter_) Fail(TORMEL_E_NOMEM, "out of memory for the pictures");
    picture_pool_.reset(PicturePoolAlloc(picture_.get()));  // null: av_frame_make_writable serves
}

// The sound track's stream and encoder, after the pictures' stream.
void Recorder::OpenSoundTrack(const RecorderOptions &Options) {
    if (Options.sound.path.empty() && !Options.sound.host_rate) return;
    sound_ = SoundTrack::Open(Options.sound, output_.get());
    AddNote(sound_->note());
}

// The stream's parameters, the file and its header.
void Recorder::WriteHeader() {
    const AVCodecContext *enc = encoder_->Context();
    if (avcodec_parameters_from_context(stream_->codecpar, enc) < 0 ||
        PrepareStreamForPlayers(output_.get(), stream_, enc) < 0)
        Fail(TORMEL_E_NOMEM, "out of memory for the stream's parameters");

    av_dump_format(output_.get(), 0, path_.c_str(), 1);

    if (sink_) {
        const std::string refused = SinkOptionProblem(output_.get());
        if (!refused.empty()) Fail(TORMEL_E_UNSUPPORTED, refused);
        if (!sink_->seekable() && IsMovFamily(output_->oformat)) {
            if (FragmentForSink(output_.get()) < 0) Fail(TORMEL_E_NOMEM, "out of memory for the muxer's settings");
            AddNote(container_ + ": fragmented (" + kSinkFragmentFlags + ") for a sink without seek");
        }
        if (!sink_->Open()) Fail(TORMEL_E_NOMEM, "out of memory for the sink's buffer");
        output_->pb = sink_->context();
    } else if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        struct stat before;
        const bool existed = lstat(path_.c_str(), &before) == 0;
        const int opened = OpenLocalFile(output_.get(), &output_->pb, output_->url, AVIO_FLAG_WRITE, nullptr);
        // FFmpeg may fail after it created the file (out of memory for the
        // output's buffer): a file that was not there before goes again.
        created_ = opened >= 0 || !existed;
        if (opened < 0) Fail(UnlessOutOfMemory(opened, TORMEL_E_IO), CreateProblem(path_, opened));
    }
    AVDictionary *muxer_options = nullptr;
    const int header = AddMuxerOptions(output_.get(), &muxer_options)
                           ? avformat_write_header(output_.get(), &muxer_options)
                           : AVERROR(ENOMEM);
    av_dict_free(&muxer_options);
    if (sink_ && sink_->failure())
        Fail(TORMEL_E_IO, "writing the header to the sink failed: " + sink_->FailureText());
    if (header < 0)
        Fail(UnlessOutOfMemory(header, header == AVERROR(ENOSPC) || header == AVERROR(EIO) ? TORMEL_E_IO
                                                                                             : TORMEL_E_UNSUPPORTED),
             "the " + container_ + " muxer could not write the header of " + Target() + " (" + StatusText(header) +
                 ")");
    header_written_ = true;
    if (!open_failure_.name.empty()) Fail(TORMEL_E_IO, OpenFailureText(open_failure_, container_));
    // The stream's time base is known now: a rate the container cannot time
    // is refused here rather than at the picture that meets it.
    const std::string timing = time_base_.num
                                   ? TimeBaseProblem(output_.get(), stream_, time_base_, rate_)
                                   : TimingProblem(output_.get(), stream_, enc->time_base);
    if (!timing.empty()) Fail(TORMEL_E_UNSUPPORTED, timing);
    if (time_base_.num)
        AddNote("times: in " + RateText(time_base_) + " s (time_base), the nominal rate " + RateText(rate_) + "/s");
    if (!segment_.path.empty()) {
        SegmentHeader header;
        if (!SegmentHeaderFor(segment_, container_, encoder_name_, options_text_, width_, height_, rate_, enc, header))
            Fail(TORMEL_E_NOMEM, "out of memory for the segment's header");
        segment_file_.reset(new SegmentFileWriter);
        const int opened = segment_file_->Open(segment_.path, header);
        if (opened < 0)
            Fail(UnlessOutOfMemory(opened, TORMEL_E_IO), "cannot create " + Target() + ": " + StatusText(opened));
    }
}

void Recorder::CheckRequest(const RecorderRequest &Request) {
    // The five exports record even sizes only, as they always did.
    const bool evenOnly = Request.exports_defaults;
    if (Request.width <= 0 || Request.height <= 0 || (evenOnly && (Request.width % 2 || Request.height % 2)))
        throw Failure(TORMEL_E_ARGUMENT, "the picture size " + std::to_string(Request.width) + "x" +
                                             std::to_string(Request.height) +
                                             (evenOnly ? " is not positive and even" : " is not positive"));
    if (Request.rate.den == 0 ? !(Request.fps > 0) || !std::isfinite(Request.fps)
                              : Request.rate.num <= 0 || Request.rate.den <= 0)
        throw Failure(TORMEL_E_ARGUMENT, "the rate is not positive and finite");
}

void Recorder::CheckOptions(const std::string &Path, const char *Options) {
    // A stand-in size and rate: what is checked does not depend on them.
    const int32_t width = 64, height = 64;
    const RecorderOptions options = ParseRecorderOptions(Options, width, height);
    RecorderRequest request;
    request.path = Path;
    request.rate = {25, 1};
    Recorder r;
    r.path_ = Path;
    r.width_ = width;
    r.height_ = height;
    r.content_width_ = r.encoded_width_ = options.size_given ? options.width : width;
    r.content_height_ = r.encoded_height_ = options.size_given ? options.height : height;
    r.OpenContainer(options);
    const AVCodec *codec = r.ChooseEncoder(options);
    CodecContextPtr ctx = r.NewStream(codec);
    r.SetRate(request, options, ctx.get());
    ConfigureEncoder(options, r.output_.get(), ctx.get());
    r.OpenSoundTrack(options);
}

std::unique_ptr<Recorder> Recorder::Open(const RecorderRequest &Request) {
    CheckRequest(Request);
    const bool toSink = Request.sink.write != nullptr;
    if (!toSink && Request.path.empty()) throw Failure(TORMEL_E_ARGUMENT, "the file name is empty");
    if (!toSink && !NameAccepted(Request.path))
        throw Failure(TORMEL_E_ARGUMENT, "the name '" + Request.path +
                                             "' is refused: its last component is '.' followed by its own extension");
    std::unique_ptr<Recorder> r(new Recorder);
    if (Request.segment) {
        // The muxer writes as it would to the file Request.path names, into
        // a sink that keeps nothing; the packets go to the segment file.
        CheckSegmentTarget(*Request.segment);
        r->segment_ = *Request.segment;
        r->sink_.reset(new SinkIo(r->discard_.Sink()));
    } else if (toSink) {
        r->sink_.reset(new SinkIo(Request.sink));
        r->to_sink_ = true;
    }
    try {
        r->OpenSteps(Request);
    } catch (...) {
        const bool created = r->created_;
        r->Release();
        // Only a regular file goes: never a device (/dev/null), a pipe or
        // what a link points to.
        struct stat now;
        if (created && !Request.keep_failed_file && lstat(Request.path.c_str(), &now) == 0 && S_ISREG(now.st_mode))
            std::remove(Request.path.c_str());
        throw;
    }
    return r;
}

}  // namespace tormel
