#include "container_rules.h"

#include "codec_config.h"
#include "convert.h"
#include "encoder_copy.h"
#include "ffmpeg_ptr.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace tormel {

static bool NameIs(const AVFormatContext *Format, std::initializer_list<const char *> Names) {
    for (const char *name : Names)
        if (std::strcmp(Format->oformat->name, name) == 0) return true;
    return false;
}

// The muxers of libavformat's MP4/QuickTime family, and DASH, whose
// segments are MP4.
static bool IsMp4Family(const AVFormatContext *Format) {
    return NameIs(Format, {"mov", "mp4", "ipod", "ismv", "psp", "3gp", "3g2", "f4v", "dash"});
}

enum AVCodecID ContainerVideoCodec(const AVFormatContext *Format) {
    // av_guess_codec reads the image muxer's extension (.png -> PNG); for
    // every other container it gives the container's default.
    return av_guess_codec(Format->oformat, nullptr, Format->url, nullptr, AVMEDIA_TYPE_VIDEO);
}

// The frame rates of the MPEG-1 standard. The encoder lists more (5, 10,
// 12 and 15/s) and takes them only below its default compliance level.
static bool StandardMpegRate(AVRational Rate) {
    static const AVRational standard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                          {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    for (const AVRational &r : standard)
        if (av_cmp_q(r, Rate) == 0) return true;
    return false;
}

void ApplyEncoderRules(const AVFormatContext *, AVCodecContext *Encoder) {
    switch (Encoder->codec_id) {
        case AV_CODEC_ID_MPEG1VIDEO:
            // The rate was fitted to the encoder's own list; let it take the
            // non-standard entries of that list too (5, 10, 12, 15/s). The
            // MPEG-2 encoder reaches such rates with the standard's own
            // extension and needs nothing.
            if (!StandardMpegRate(Encoder->framerate)) Encoder->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
            break;
        case AV_CODEC_ID_MJPEG:
            // JPEG is full-range YUV; the encoder refuses limited range.
            // The colour tags follow the format.
            if (EncoderTakes(Encoder->codec, AV_PIX_FMT_YUVJ420P)) Encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
            break;
        default:
            break;
    }
}

bool AddMuxerOptions(const AVFormatContext *Format, AVDictionary **MuxerOptions) {
    int ret = 0;
    // One picture file under the host's own name, rewritten by each picture,
    // rather than a numbered series.
    if (NameIs(Format, {"image2"})) ret = av_dict_set(MuxerOptions, "update", "1", 0);
    // Each picture in a cluster (Matroska, WebM) or page (Ogg) of its own,
    // written when the encoder hands it over: by default these muxers hold
    // up to a keyframe interval or a second of pictures in memory, which a
    // full disk or a killed process then loses. Players see the same video;
    // the file grows by about 2%.
    if (NameIs(Format, {"matroska", "webm"})) ret = av_dict_set(MuxerOptions, "cluster_time_limit", "0", 0);
    if (NameIs(Format, {"ogg", "ogv"})) ret = av_dict_set(MuxerOptions, "page_duration", "1", 0);
    return ret >= 0;
}

// The shortest picture the container can time: a unit of the stream's time
// base, except where the container or its players count coarser. Players
// show a GIF picture shorter than 2/100 s for 1/10 s; the DASH muxer counts
// in microseconds (and divides by zero for a recording shorter than one).
static AVRational ShortestPicture(const AVFormatContext *Format, const AVStream *Stream) {
    if (NameIs(Format, {"gif"})) return av_mul_q(Stream->time_base, av_make_q(2, 1));
    if (NameIs(Format, {"dash"}) && av_cmp_q(Stream->time_base, AV_TIME_BASE_Q) < 0) return AV_TIME_BASE_Q;
    return Stream->time_base;
}

// A time in seconds for a message.
static std::string Seconds(AVRational Time) {
    if (Time.num == 1) return "1/" + std::to_string(Time.den) + " s";
    if (Time.den == 1) return std::to_string(Time.num) + " s";
    return std::to_string(Time.num) + "/" + std::to_string(Time.den) + " s";
}

std::string TimingProblem(const AVFormatContext *Format, const AVStream *Stream, AVRational EncoderTimeBase) {
    if (Format->oformat->flags & AVFMT_NOTIMESTAMPS) return std::string();  // no times are stored
    const AVRational unit = Stream->time_base;
    const AVRational picture = av_make_q(EncoderTimeBase.num, EncoderTimeBase.den);
    if (unit.num <= 0 || unit.den <= 0 || picture.num <= 0 || picture.den <= 0)
        return "the container gave the video no usable time base";
    // One picture must last at least the shortest the container times,
    // exactly: rounding then gives consecutive numbers distinct, increasing
    // times.
    const AVRational shortest = ShortestPicture(Format, Stream);
    if (av_cmp_q(picture, shortest) < 0)
        return "one picture (" + Seconds(picture) + ") is shorter than the " + Seconds(shortest) + " the " +
               Format->oformat->name + " container can time: choose a slower rate or another container";
    // Every 32-bit frame number, from the first to the last, must have a
    // time in 64 bits, with room for the muxer's own offsets.
    const int64_t reach = av_rescale_q(INT64_C(1) << 32, picture, unit);
    if (reach < 0 || reach > INT64_MAX / 2)
        return "one picture (" + Seconds(picture) + ") spans too many of the container's time units: choose "
               "a faster rate";
    // FFmpeg's MP4 reader drops composition offsets of 2^28 units or more,
    // and an encoder that reorders offsets pictures by up to 16 of them.
    if (IsMp4Family(Format) && av_rescale_q(16, picture, unit) >= (INT64_C(1) << 28))
        return "one picture (" + Seconds(picture) + ") is longer than MP4 can time a reordered picture: choose "
               "a rate of at least " + std::to_string(16.0 * unit.den / unit.num / (1 << 28)) +
               " pictures per second or another container";
    return std::string();
}

// MP4 stores the time from one decoded picture to the next in 32 bits, and
// FFmpeg's reader drops a composition offset (presentation minus decode
// time) of 2^28 units or more. An encoder that reorders gives a picture at
// most the decode time of the picture 16 B-pictures and its delay before
// it, so the time from that picture bounds the offset.
static std::string Mp4TimeProblem(const AVStream *Stream, const AVCodecContext *Encoder,
                                  const std::vector<int64_t> &Earlier, int64_t Time) {
    const bool reorders = Encoder->has_b_frames > 0;
    const size_t span = reorders ? 16 + static_cast<size_t>(Encoder->has_b_frames) : 1;
    const int64_t limit = reorders ? INT64_C(1) << 28 : INT32_MAX;
    const int64_t from = Earlier.size() > span ? Earlier[Earlier.size() - span] : Earlier.front();
    if (av_rescale_q(Time - from, Encoder->time_base, Stream->time_base) < limit) return std::string();
    return "it comes " + std::to_string(Time - Earlier.back()) + " pictures after the last one, and MP4 cannot "
           "store a time that far from the pictures " + (reorders ? "decoded before it" : "before it") +
           ": number the pictures closer together, or choose another container (.mkv)";
}

// AVI keeps no times: the muxer fills a gap with empty pictures, and fails
// a picture that needs more than 60000 of them. It counts from the first
// picture, whatever its time, and the muxer core moves a negative first
// time to 0; an encoder that reorders may move a time by its delay and its
// B-pictures.
static std::string AviTimeProblem(const AVCodecContext *Encoder, const std::vector<int64_t> &Earlier, int64_t Time) {
    const int64_t most = 60000 - (Encoder->has_b_frames > 0 ? 16 + Encoder->has_b_frames : 0);
    // After the first picture the file holds one picture whatever its time;
    // after a later one, one for every unit up to its time.
    const int64_t first = Earlier.front();
    const int64_t empty = Earlier.size() == 1 ? Time - (first < 0 ? first : 0) - 1 : Time - Earlier.back() - 1;
    if (empty <= most) return std::string();
    return "AVI would fill the gap before it with " + std::to_string(empty) + " empty pictures, more than the " +
           std::to_string(most) + " it takes: number AVI pictures from 0 without such gaps, or choose another "
           "container (.mkv)";
}

std::string PictureTimeProblem(const AVFormatContext *Format, const AVStream *Stream, const AVCodecContext *Encoder,
                               const std::vector<int64_t> &Earlier, int64_t Time) {
    if (Earlier.empty()) return std::string();
    if (IsMp4Family(Format)) return Mp4TimeProblem(Stream, Encoder, Earlier, Time);
    if (NameIs(Format, {"avi"})) return AviTimeProblem(Encoder, Earlier, Time);
    return std::string();
}

int64_t FrameNumberShift(const AVFormatContext *Format, int64_t FirstNumber) {
    // A muxer that takes negative times (AVFMT_TS_NEGATIVE) passes them into
    // the file; the others move the recording to start at 0 themselves.
    if (FirstNumber < 0 && (Format->oformat->flags & AVFMT_TS_NEGATIVE)) return FirstNumber;
    return 0;
}

std::string PictureBudgetProblem(const AVCodecContext *Configured) {
    if (!Configured || Configured->codec_id != AV_CODEC_ID_DIRAC) return "";
    int status = 0;
    CodecContextPtr probe = OpenEncoderCopy(Configured, nullptr, 1, &status);
    if (!probe) return "";  // the real open reports it
    FramePtr black(NewPicture(probe->pix_fmt, probe->width, probe->height));
    PacketPtr packet(av_packet_alloc());
    if (!black || !packet) return "";
    ptrdiff_t strides[4];
    for (int p = 0; p < 4; ++p) strides[p] = black->linesize[p];
    av_image_fill_black(black->data, strides, probe->pix_fmt, AVCOL_RANGE_MPEG, probe->width, probe->height);
    black->pts = 0;
    status = avcodec_send_frame(probe.get(), black.get());
    if (status >= 0) status = avcodec_send_frame(probe.get(), nullptr);
    while (status >= 0) status = avcodec_receive_packet(probe.get(), packet.get());
    if (status == AVERROR_EOF) return "";
    const AVRational rate = Configured->framerate;
    return std::string(Configured->codec->name) + " cannot code a " + std::to_string(Configured->width) + "x" +
           std::to_string(Configured->height) + " picture in the " +
           std::to_string(rate.num > 0 ? Configured->bit_rate * rate.den / rate.num : Configured->bit_rate) +
           " bits that " + std::to_string(Configured->bit_rate) + " bit/s leave it at " + std::to_string(rate.num) +
           "/" + std::to_string(rate.den) + " pictures a second: raise the bit rate (option b) or lower the rate";
}

}  // namespace tormel
