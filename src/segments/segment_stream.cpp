/*
 * Turns an encoder's parameters into named texts and builds an unopened codec context from such
 * texts. DescribeStream fills a header from an opened encoder; StreamOfHeader looks the values up
 * by key, so both must use the same keys and text forms. The texts also serve SegmentSet, which
 * compares them one by one in their order. SegmentSource takes its context from StreamOfHeader and
 * works out its decoding times from the delay restored there.
 */
#include "segment_stream.h"

#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

// High half of each byte first, in lower case: 0x1F gives 1f. A Size of 0 gives an empty text and
// never touches Data.
std::string Hex(const uint8_t *Data, int Size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < Size; ++i) {
        out += digits[Data[i] >> 4];
        out += digits[Data[i] & 15];
    }
    return out;
}

// Appends to Out, which may already hold the bytes before a bad pair when this returns false. An
// empty text succeeds and adds nothing.
bool FromHex(const std::string &Text, std::vector<uint8_t> &Out) {
    if (Text.size() % 2) return false;
    for (size_t i = 0; i < Text.size(); i += 2) {
        char pair[3] = {Text[i], Text[i + 1], 0};
        char *end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // The end pointer stops at the first character not taken as hex, so 1g leaves it on the g
        // and fails.
        if (*end) return false;
        Out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string FractionText(AVRational R) { return std::to_string(R.num) + "/" + std::to_string(R.den); }

}  // namespace

bool DescribeStream(const AVCodecContext *Enc, SegmentHeader &Out) {
    AVCodecParameters *par = avcodec_parameters_alloc();
    // Both failures leave Out unchanged, since no value is added before this point.
    if (!par || avcodec_parameters_from_context(par, Enc) < 0) {
        avcodec_parameters_free(&par);
        return false;
    }
    const char *pix = av_get_pix_fmt_name(static_cast<enum AVPixelFormat>(par->format));
    auto &v = Out.values;
    v.emplace_back("codec", avcodec_get_name(par->codec_id));
    v.emplace_back("encoded_size", std::to_string(par->width) + "x" + std::to_string(par->height));
    // A format without a name is written as none, because a null pointer can't become a string.
    v.emplace_back("pixel_format", pix ? pix : "none");
    v.emplace_back("time_base", FractionText(Enc->time_base));
    v.emplace_back("profile", std::to_string(par->profile));
    v.emplace_back("level", std::to_string(par->level));
    v.emplace_back("sample_aspect_ratio",
                   std::to_string(par->sample_aspect_ratio.num) + ":" + std::to_string(par->sample_aspect_ratio.den));
    v.emplace_back("field_order", std::to_string(par->field_order));
    v.emplace_back("color_range", std::to_string(par->color_range));
    v.emplace_back("color_primaries", std::to_string(par->color_primaries));
    v.emplace_back("color_trc", std::to_string(par->color_trc));
    v.emplace_back("colorspace", std::to_string(par->color_space));
    v.emplace_back("chroma_location", std::to_string(par->chroma_location));
    v.emplace_back("bits_per_coded_sample", std::to_string(par->bits_per_coded_sample));
    v.emplace_back("bits_per_raw_sample", std::to_string(par->bits_per_raw_sample));
    v.emplace_back("bit_rate", std::to_string(par->bit_rate));
    // For video, FFmpeg fills this from the encoder's has_b_frames, the field StreamOfHeader sets
    // from it again.
    v.emplace_back("video_delay", std::to_string(par->video_delay));
    v.emplace_back("codec_tag", std::to_string(par->codec_tag));
    v.emplace_back("gop_size", std::to_string(Enc->gop_size));
    v.emplace_back("max_b_frames", std::to_string(Enc->max_b_frames));
    // Without extradata the size is passed as 0, so the value is present but empty, and reading it
    // back leaves the context without any.
    v.emplace_back("extradata", Hex(par->extradata, par->extradata ? par->extradata_size : 0));
    avcodec_parameters_free(&par);
    return true;
}

CodecContextPtr StreamOfHeader(const SegmentHeader &Header) {
    // The encoder is found by its own name, as several encoders can make the same codec; the codec
    // value written above is not read here.
    const AVCodec *codec = avcodec_find_encoder_by_name(Header.Get("encoder").c_str());
    if (!codec) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    int64_t n[16];
    // The position of a key here is its index in n below: profile is n[0], video_delay n[11],
    // max_b_frames n[14]. A key put in the middle shifts all the later ones, and n has room for
    // 16.
    const char *keys[] = {"profile",   "level",           "field_order",           "color_range",
                          "color_primaries", "color_trc", "colorspace",            "chroma_location",
                          "bits_per_coded_sample", "bits_per_raw_sample", "bit_rate", "video_delay",
                          "codec_tag", "gop_size",        "max_b_frames"};
    const size_t count = sizeof keys / sizeof keys[0];
    for (size_t i = 0; i < count; ++i)
        if (!ReadWhole(Header.Get(keys[i]), n[i])) return nullptr;
    const std::string size = Header.Get("encoded_size"), sar = Header.Get("sample_aspect_ratio");
    int w = 0, h = 0, sn = 0, sd = 0;
    // Both numbers of each pair must be read: 128x96 gives w 128 and h 96, while 128 alone is
    // refused.
    if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || std::sscanf(sar.c_str(), "%d:%d", &sn, &sd) != 2)
        return nullptr;
    AVRational tb;
    if (!ReadPair(Header.Get("time_base"), '/', tb.num, tb.den)) return nullptr;
    const enum AVPixelFormat pix = av_get_pix_fmt(Header.Get("pixel_format").c_str());
    std::vector<uint8_t> extradata;
    if (!FromHex(Header.Get("extradata"), extradata)) return nullptr;

    AVCodecContext *c = ctx.get();
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = codec->id;
    c->width = w;
    c->height = h;
    c->pix_fmt = pix;
    c->time_base = tb;
    // The rate is the time base turned over, one picture per tick: 1/25 gives 25/1.
    c->framerate = av_inv_q(tb);
    c->profile = static_cast<int>(n[0]);
    c->level = static_cast<int>(n[1]);
    c->field_order = static_cast<enum AVFieldOrder>(n[2]);
    c->color_range = static_cast<enum AVColorRange>(n[3]);
    c->color_primaries = static_cast<enum AVColorPrimaries>(n[4]);
    c->color_trc = static_cast<enum AVColorTransferCharacteristic>(n[5]);
    c->colorspace = static_cast<enum AVColorSpace>(n[6]);
    c->chroma_sample_location = static_cast<enum AVChromaLocation>(n[7]);
    c->bits_per_coded_sample = static_cast<int>(n[8]);
    c->bits_per_raw_sample = static_cast<int>(n[9]);
    c->bit_rate = n[10];
    // SegmentSource counts this many pictures back for the DTS, so a wrong value here would shift
    // the decoding times of the joined file.
    c->has_b_frames = static_cast<int>(n[11]);
    c->codec_tag = static_cast<unsigned>(n[12]);
    c->gop_size = static_cast<int>(n[13]);
    c->max_b_frames = static_cast<int>(n[14]);
    c->sample_aspect_ratio = {sn, sd};
    if (!extradata.empty()) {
        // FFmpeg's readers may run past the end of extradata, so it needs zeroed padding behind
        // it. The context frees it with FFmpeg's allocator, hence av_mallocz.
        c->extradata = static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) return nullptr;
        std::copy(extradata.begin(), extradata.end(), c->extradata);
        // The size leaves the padding out; counting it would add zero bytes to the stream headers.
        c->extradata_size = static_cast<int>(extradata.size());
    }
    return ctx;
}

}  // namespace tormel
