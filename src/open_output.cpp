// Opening an output file: container, encoder, rate, pictures, converter, header.
#include <cmath>
#include <string>

#include "codec_config.h"
#include "file_name.h"
#include "rational.h"
#include "recording.h"
#include "text.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tormel {

static const char FileExtAvi[] = "avi";
static const double RatePrecision = 0.000001;

// Keeps the context's pixel format if the encoder lists it, otherwise takes
// the encoder's first one.
void SetSupportedPixelFormat(const AVCodec *AVCodecPtr) {
    const enum AVPixelFormat *list = SupportedPixelFormats(AVCodecPtr);
    if (!list) return;
    for (const enum AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AVCodecContextPtr->pix_fmt) return;
    AVCodecContextPtr->pix_fmt = list[0];
}

// Tags the encoder with what the conversion from BGR24 produces: libswscale's
// default BT.601 matrix, limited range except for the JPEG-range formats.
static void TagColours(AVCodecContext *Ctx) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(Ctx->pix_fmt);
    if (!desc || desc->nb_components < 3 || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return;
    Ctx->colorspace = AVCOL_SPC_SMPTE170M;
    switch (Ctx->pix_fmt) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            Ctx->color_range = AVCOL_RANGE_JPEG;
            break;
        default:
            Ctx->color_range = AVCOL_RANGE_MPEG;
    }
}

static void Check(bool Ok) {
    if (!Ok) throw EFileName();
}

// Everything that can fail once the arguments are accepted. Every object
// created goes straight into a recording variable, so MemFree releases it.
static void OpenOutput(const std::string &Path, bool IsCompressed) {
    // Only the local file system: the "file:" prefix makes a name with ":"
    // (pipe:1, tcp://...) a plain file name, and the whitelist keeps every
    // opening to the file protocol.
    const std::string url = "file:" + Path;
    const AVCodec *AVCodecPtr = nullptr;
    int ErrorCode;

    if (IsCompressed) {
        ErrorCode = avformat_alloc_output_context2(&AVFormatContextPtr, nullptr, nullptr, url.c_str());
        if (!AVFormatContextPtr)
            ErrorCode = avformat_alloc_output_context2(&AVFormatContextPtr, nullptr, "mpeg", url.c_str());
        Check(AVFormatContextPtr && ErrorCode >= 0);
        AVOutputFormatPtr = AVFormatContextPtr->oformat;
        Check(AVOutputFormatPtr->video_codec != AV_CODEC_ID_NONE);
        AVCodecPtr = avcodec_find_encoder(AVOutputFormatPtr->video_codec);
        Check(AVCodecPtr);
    } else {
        AVCodecPtr = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        Check(AVCodecPtr);
        AVOutputFormatPtr = av_guess_format(FileExtAvi, nullptr, nullptr);
        Check(AVOutputFormatPtr);
        ErrorCode = avformat_alloc_output_context2(&AVFormatContextPtr, AVOutputFormatPtr, nullptr, url.c_str());
        Check(AVFormatContextPtr && ErrorCode >= 0);
    }
    AVFormatContextPtr->protocol_whitelist = av_strdup("file");
    Check(AVFormatContextPtr->protocol_whitelist);
    // Every packet goes to the file when it is written: a write failure (a
    // full disk) then fails the picture that met it, and no picture reported
    // as recorded waits in an output buffer that can no longer be written.
    AVFormatContextPtr->flush_packets = 1;

    AVStreamPtr = avformat_new_stream(AVFormatContextPtr, nullptr);
    Check(AVStreamPtr);
    AVStreamPtr->id = CheckedSub(static_cast<int32_t>(AVFormatContextPtr->nb_streams), 1);

    AVCodecContextPtr = avcodec_alloc_context3(AVCodecPtr);
    Check(AVCodecContextPtr);
    AVCodecContextPtr->codec_id = IsCompressed ? AVOutputFormatPtr->video_codec : AV_CODEC_ID_RAWVIDEO;
    AVCodecContextPtr->bit_rate = 400000;
    AVCodecContextPtr->width = rFrameWidth;
    AVCodecContextPtr->height = rFrameHeight;

    AVRational FramerateRational = Convertir(rFrameRate, RatePrecision);
    FramerateRational = GetSupportedFramerate(SupportedFramerates(AVCodecPtr), FramerateRational);
    AVStreamPtr->time_base = Swap(FramerateRational);
    AVCodecContextPtr->time_base = AVStreamPtr->time_base;
    AVCodecContextPtr->framerate = FramerateRational;

    AVCodecContextPtr->gop_size = 12;
    AVCodecContextPtr->pix_fmt = AV_PIX_FMT_YUV420P;
    SetSupportedPixelFormat(AVCodecPtr);
    TagColours(AVCodecContextPtr);

    switch (AVCodecContextPtr->codec_id) {
        case AV_CODEC_ID_MPEG2VIDEO:
            AVCodecContextPtr->max_b_frames = 0;
            break;
        case AV_CODEC_ID_MPEG1VIDEO:
            AVCodecContextPtr->mb_decision = 2;
            break;
        case AV_CODEC_ID_H264:
            // An encoder without these options ignores them.
            av_opt_set(AVCodecContextPtr->priv_data, "preset", "slow", 0);
            av_opt_set(AVCodecContextPtr->priv_data, "crf", "16", 0);
            av_opt_set(AVCodecContextPtr->priv_data, "scenecut", "40", 0);
            break;
        default:
            break;
    }
    if (AVOutputFormatPtr->flags & AVFMT_GLOBALHEADER) AVCodecContextPtr->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // As many encoding threads as the machine has cores. libavcodec's
    // default is one, which leaves MPEG-1/2/4 and others on a single core.
    // Raw pictures stay on one: frame threads would only hold a copy of each
    // in flight, and a write failure would then surface pictures later, after
    // the host was told they were recorded.
    AVCodecContextPtr->thread_count = AVCodecContextPtr->codec_id == AV_CODEC_ID_RAWVIDEO ? 1 : 0;

    AVDictionary *AVDictionaryPtr = nullptr;
    ErrorCode = avcodec_open2(AVCodecContextPtr, AVCodecPtr, &AVDictionaryPtr);
    av_dict_free(&AVDictionaryPtr);
    Check(ErrorCode >= 0);

    AVFramePtr = NewPicture(AVCodecContextPtr->pix_fmt, rFrameWidth, rFrameHeight);
    Check(AVFramePtr);
    PicturePoolPtr = PicturePoolAlloc(AVFramePtr);  // null: av_frame_make_writable serves
    AVFrame24bitRGBPtr = NewPicture(AV_PIX_FMT_BGR24, rFrameWidth, rFrameHeight);
    Check(AVFrame24bitRGBPtr);
    AVPacketPtr = av_packet_alloc();
    Check(AVPacketPtr);

    // One converter: in bands where that works, else the whole picture at
    // once (too small, a single core, or a format not known to convert
    // identically in bands).
    BandConverterPtr = BandConverterAlloc(AVCodecContextPtr->width, AVCodecContextPtr->height,
                                          AVCodecContextPtr->pix_fmt);
    if (!BandConverterPtr) {
        SwsContextPtr = sws_getContext(AVCodecContextPtr->width, AVCodecContextPtr->height, AV_PIX_FMT_BGR24,
                                       AVCodecContextPtr->width, AVCodecContextPtr->height,
                                       AVCodecContextPtr->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        Check(SwsContextPtr);
    }

    Check(avcodec_parameters_from_context(AVStreamPtr->codecpar, AVCodecContextPtr) >= 0);

    av_dump_format(AVFormatContextPtr, 0, Path.c_str(), 1);

    if (!(AVOutputFormatPtr->flags & AVFMT_NOFILE)) {
        AVDictionary *options = nullptr;
        ErrorCode = av_dict_set(&options, "protocol_whitelist", "file", 0);
        if (ErrorCode >= 0)
            ErrorCode = avio_open2(&AVFormatContextPtr->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        Check(ErrorCode >= 0);
    }
    Check(avformat_write_header(AVFormatContextPtr, nullptr) >= 0);
}

bool wFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth, double FrameRate,
               bool IsCompressed) {
    std::string path;
    if (!Utf16ToUtf8(FileName, path)) return false;
    if (FrameHeight % 2 != 0 || FrameWidth % 2 != 0 || FrameHeight <= 0 || FrameWidth <= 0 || !(FrameRate > 0) ||
        !std::isfinite(FrameRate))
        return false;

    rFrameHeight = FrameHeight;
    rFrameWidth = FrameWidth;
    rFrameRate = FrameRate;
    WriteFile();  // a recording still open is finished first
    if (!NameAccepted(path)) return false;

    LastFrameCount = INT64_MIN;
    try {
        OpenOutput(path, IsCompressed);
        return true;
    } catch (...) {
        MemFree();
        return false;
    }
}

}  // namespace tormel
