// Opening a recording: container, encoder, rate, options, pictures,
// converter, file and header.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "buffer_pool.h"
#include "codec_config.h"
#include "container_rules.h"
#include "convert.h"
#include "failure.h"
#include "file_name.h"
#include "muxer_settings.h"
#include "open_encoder.h"
#include "rational.h"
#include "recorder.h"
#include "recorder_options.h"
#include "thread_signals.h"
#include "thread_start.h"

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

// Tags the encoder with what the conversion from RGB produces: libswscale's
// default BT.601 matrix, limited range except for the JPEG-range formats.
void TagColours(AVCodecContext *Ctx) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Ctx->pix_fmt);
    if (!desc || desc->nb_components < 3 || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return;
    Ctx->colorspace = AVCOL_SPC_SMPTE170M;
    Ctx->color_range = ConvertedRange(Ctx->pix_fmt);
}

// The settings every recording gets unless its options say otherwise.
void SetDefaults(AVCodecContext *Ctx, const AVCodec *Codec) {
    Ctx->bit_rate = 400000;
    Ctx->gop_size = 12;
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
}

// Hands each option to the encoder, or when the encoder does not know it,
// to the muxer; a key neither knows or a value refused fails with its name.
void ApplyOptions(const RecorderOptions &Options, AVCodecContext *Ctx, AVFormatContext *Output) {
    const std::string encoder = Ctx->codec ? Ctx->codec->name : "the encoder";
    const std::string muxer = std::string("the ") + Output->oformat->name + " muxer";
    for (const auto &kv : Options.others) {
        const char *key = kv.first.c_str(), *value = kv.second.c_str();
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

bool HasKey(const RecorderOptions &Options, const char *Key) {
    for (const auto &kv : Options.others)
        if (kv.first == Key) return true;
    return false;
}

}  // namespace

void Recorder::OpenSteps(const RecorderRequest &Request) {
    const RecorderOptions options = ParseRecorderOptions(Request.options, Request.width, Request.height);
    path_ = Request.path;
    width_ = Request.width;
    height_ = Request.height;
    encoded_width_ = options.width ? options.width : width_;
    encoded_height_ = options.height ? options.height : height_;

    // Only the local file system: LocalUrl makes a name with ":" (pipe:1,
    // tcp://...) a plain file name, and OpenLocalFile keeps every opening to
    // the file protocol.
    const std::string url = LocalUrl(path_);

    // The container: by name, else from the extension, else the MPEG
    // program stream.
    AVFormatContext *raw = nullptr;
    if (!options.format.empty()) {
        avformat_alloc_output_context2(&raw, nullptr, options.format.c_str(), url.c_str());
        if (!raw) Fail(TORMEL_E_OPTION, "FFmpeg has no container named '" + options.format + "'");
    } else {
        avformat_alloc_output_context2(&raw, nullptr, nullptr, url.c_str());
        if (!raw) avformat_alloc_output_context2(&raw, nullptr, "mpeg", url.c_str());
        if (!raw) Fail(TORMEL_E_NOMEM, "out of memory for the output");
    }
    output_.reset(raw);
    const AVOutputFormat *format = output_->oformat;
    container_ = format->name;

    // The encoder: by name, else the container's default.
    const AVCodec *codec = nullptr;
    if (!options.codec.empty()) {
        codec = avcodec_find_encoder_by_name(options.codec.c_str());
        if (!codec) Fail(TORMEL_E_OPTION, "FFmpeg has no encoder named '" + options.codec + "'");
        if (codec->type != AVMEDIA_TYPE_VIDEO)
            Fail(TORMEL_E_OPTION, "the encoder '" + options.codec + "' is not a video encoder");
        if (avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 0)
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

    output_->io_open = OpenLocalFile;
    // Every packet goes to the file when it is written: a write failure (a
    // full disk) then fails the picture that met it, and no picture reported
    // as recorded waits in an output buffer that can no longer be written.
    output_->flush_packets = 1;

    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_) Fail(TORMEL_E_NOMEM, "out of memory for the stream");
    stream_->id = static_cast<int>(output_->nb_streams) - 1;

    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) Fail(TORMEL_E_NOMEM, "out of memory for the encoder");
    ctx->codec_id = codec->id;
    ctx->width = encoded_width_;
    ctx->height = encoded_height_;

    // The rate: an exact fraction, fitted to the encoder's list.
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
    if (!options.fit_rate && av_cmp_q(fitted, asked) != 0)
        Fail(TORMEL_E_UNSUPPORTED, std::string(codec->name) + " accepts no rate " + RateText(asked) +
                                       " (the nearest it lists is " + RateText(fitted) + ")");
    if (fitted.num <= 0 || fitted.den <= 0)
        Fail(TORMEL_E_UNSUPPORTED, "the rate " + RateText(asked) + " is too small to give a time base");
    rate_ = fitted;
    stream_->time_base = Swap(fitted);
    ctx->time_base = stream_->time_base;
    ctx->framerate = fitted;

    SetDefaults(ctx.get(), codec);
    ApplyEncoderRules(output_.get(), ctx.get());
    if (format->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ApplyOptions(options, ctx.get(), output_.get());
    if (HasKey(options, "pixel_format")) CheckPixelFormat(ctx.get(), codec);
    TagColours(ctx.get());

    const std::string budget = PictureBudgetProblem(ctx.get());
    if (!budget.empty()) Fail(TORMEL_E_UNSUPPORTED, budget);

    // Several encoders where the plan says they gain; else this very context
    // is opened, as it was configured.
    int status = 0;
    {
        const SignalsBlockedForNewThreads quiet;  // the encoders' threads start here
        if (PlanEncoders(ctx.get(), UsableCores(), options.encoders).count >= 2) {
            std::string chosen;
            encoder_ = OpenEncoder(codec, ctx.get(), nullptr, options.encoders, &chosen, &status);
        } else {
            status = avcodec_open2(ctx.get(), codec, nullptr);
            if (status >= 0) encoder_ = std::make_unique<SingleEncoder>(ctx.release());
        }
    }
    if (!encoder_) {
        if (!ThreadCanStart())
            Fail(TORMEL_E_UNSUPPORTED, std::string(codec->name) + " could not open: the system refuses the process "
                                       "new threads (its limit on threads or processes, ulimit -u, is reached); "
                                       "raise the limit, or give the option threads=1");
        const char *pix = av_get_pix_fmt_name(ctx->pix_fmt);
        Fail(TORMEL_E_UNSUPPORTED, std::string(codec->name) + " refused to open for " +
                                       std::to_string(encoded_width_) + "x" + std::to_string(encoded_height_) + " " +
                                       (pix ? pix : "?") + " at " + RateText(fitted) + "/s (" + StatusText(status) +
                                       ")");
    }
    const char *pixel_format = av_get_pix_fmt_name(encoder_->Context()->pix_fmt);
    pixel_format_ = pixel_format ? pixel_format : "";
    encoders_ = encoder_->Count();
    const AVCodecContext *enc = encoder_->Context();

    picture_.reset(NewPicture(enc->pix_fmt, enc->width, enc->height));
    packet_.reset(av_packet_alloc());
    {
        const SignalsBlockedForNewThreads quiet;  // and the conversion's
        converter_.reset(
            PictureConverterAlloc(width_, height_, AV_PIX_FMT_BGR24, enc->width, enc->height, enc->pix_fmt));
    }
    if (!picture_ || !packet_ || !converter_) Fail(TORMEL_E_NOMEM, "out of memory for the pictures");
    picture_pool_.reset(PicturePoolAlloc(picture_.get()));  // null: av_frame_make_writable serves

    if (avcodec_parameters_from_context(stream_->codecpar, enc) < 0 ||
        PrepareStreamForPlayers(output_.get(), stream_, enc) < 0)
        Fail(TORMEL_E_NOMEM, "out of memory for the stream's parameters");

    av_dump_format(output_.get(), 0, path_.c_str(), 1);

    if (!(format->flags & AVFMT_NOFILE)) {
        const int opened = OpenLocalFile(output_.get(), &output_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr);
        if (opened < 0) Fail(TORMEL_E_IO, CreateProblem(path_, opened));
        created_ = true;
    }
    AVDictionary *muxer_options = nullptr;
    const int header = AddMuxerOptions(output_.get(), &muxer_options)
                           ? avformat_write_header(output_.get(), &muxer_options)
                           : AVERROR(ENOMEM);
    av_dict_free(&muxer_options);
    if (header < 0)
        Fail(header == AVERROR(ENOSPC) || header == AVERROR(EIO) ? TORMEL_E_IO : TORMEL_E_UNSUPPORTED,
             "the " + container_ + " muxer could not write the header of '" + path_ + "' (" + StatusText(header) +
                 ")");
    header_written_ = true;
    // The stream's time base is known now: a rate the container cannot time
    // is refused here rather than at the picture that meets it.
    const std::string timing = TimingProblem(output_.get(), stream_, enc->time_base);
    if (!timing.empty()) Fail(TORMEL_E_UNSUPPORTED, timing);
    open_ = true;
}

void Recorder::CheckRequest(const RecorderRequest &Request) {
    if (Request.width <= 0 || Request.height <= 0 || Request.width % 2 || Request.height % 2)
        throw Failure(TORMEL_E_ARGUMENT, "the picture size " + std::to_string(Request.width) + "x" +
                                             std::to_string(Request.height) + " is not positive and even");
    if (Request.rate.den == 0 ? !(Request.fps > 0) || !std::isfinite(Request.fps)
                              : Request.rate.num <= 0 || Request.rate.den <= 0)
        throw Failure(TORMEL_E_ARGUMENT, "the rate is not positive and finite");
}

std::unique_ptr<Recorder> Recorder::Open(const RecorderRequest &Request) {
    CheckRequest(Request);
    if (Request.path.empty()) throw Failure(TORMEL_E_ARGUMENT, "the file name is empty");
    if (!NameAccepted(Request.path))
        throw Failure(TORMEL_E_ARGUMENT, "the name '" + Request.path +
                                             "' is refused: its last component is '.' followed by its own extension");
    std::unique_ptr<Recorder> r(new Recorder);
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
