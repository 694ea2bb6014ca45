// The ceiling: the encoder alone through the FFmpeg API, with the library's
// encoder settings, threads and packet flushing, from pictures converted
// beforehand; only encoding and writing are timed.
#include <cstdio>
#include <cstdlib>

#include "bench.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace bench {

static void Require(bool Ok, const char *What) {
    if (!Ok) {
        std::fprintf(stderr, "tormel_bench: encoder alone: %s failed\n", What);
        std::exit(1);
    }
}

static void Write(AVFormatContext *Out, AVCodecContext *Enc, AVStream *St, AVPacket *Pkt) {
    while (avcodec_receive_packet(Enc, Pkt) >= 0) {
        if (Pkt->duration <= 0) Pkt->duration = 1;
        av_packet_rescale_ts(Pkt, Enc->time_base, St->time_base);
        Pkt->stream_index = St->index;
        Require(av_interleaved_write_frame(Out, Pkt) >= 0, "writing");
    }
}

Measure RecordWithEncoderAlone(const Workload &W, const std::string &Path) {
    const AVRational fitted = FittedRate(W);
    // The pictures, converted as the library converts them.
    MovingPictures pictures(W.width, W.height);
    SwsContext *sws = sws_getContext(W.width, W.height, AV_PIX_FMT_BGR24, W.width, W.height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    Require(sws, "converter");
    std::vector<AVFrame *> frames;
    for (int n = 0; n < W.pictures; ++n) {
        AVFrame *f = av_frame_alloc();
        Require(f, "frame");
        f->format = AV_PIX_FMT_YUV420P;
        f->width = W.width;
        f->height = W.height;
        Require(av_frame_get_buffer(f, 0) >= 0, "frame buffer");
        pictures.Select(n);
        const uint8_t *src[4] = {pictures.Row(0), nullptr, nullptr, nullptr};
        const int stride[4] = {static_cast<int>(pictures.Stride()), 0, 0, 0};
        sws_scale(sws, src, stride, 0, W.height, f->data, f->linesize);
        f->pts = n;
        frames.push_back(f);
    }
    sws_freeContext(sws);

    Measure m;
    const double t0 = Now();
    const std::string url = "file:" + Path;
    AVFormatContext *out = nullptr;
    const AVCodec *codec = nullptr;
    if (W.compressed) {
        Require(avformat_alloc_output_context2(&out, nullptr, nullptr, url.c_str()) >= 0, "container");
        codec = avcodec_find_encoder(out->oformat->video_codec);
    } else {
        Require(avformat_alloc_output_context2(&out, nullptr, "avi", url.c_str()) >= 0, "container");
        codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    }
    Require(codec, "encoder");
    AVStream *st = avformat_new_stream(out, nullptr);
    AVCodecContext *enc = avcodec_alloc_context3(codec);
    Require(st && enc, "stream");
    enc->bit_rate = 400000;
    enc->width = W.width;
    enc->height = W.height;
    enc->time_base = av_inv_q(fitted);
    enc->framerate = fitted;
    st->time_base = enc->time_base;
    enc->gop_size = 12;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->colorspace = AVCOL_SPC_SMPTE170M;
    enc->color_range = AVCOL_RANGE_MPEG;
    // The library's threads: automatic, raw pictures on one.
    enc->thread_count = codec->id == AV_CODEC_ID_RAWVIDEO ? 1 : 0;
    if (codec->id == AV_CODEC_ID_MPEG1VIDEO) enc->mb_decision = 2;
    if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(enc->priv_data, "preset", "slow", 0);
        av_opt_set(enc->priv_data, "crf", "16", 0);
        av_opt_set(enc->priv_data, "x264-params", "scenecut=40", 0);
    }
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Require(avcodec_open2(enc, codec, nullptr) >= 0, "opening the encoder");
    Require(avcodec_parameters_from_context(st->codecpar, enc) >= 0, "stream parameters");
    Require(avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) >= 0, "opening the file");
    out->flush_packets = 1;  // as the library writes: each packet reaches the file at once
    Require(avformat_write_header(out, nullptr) >= 0, "header");
    AVPacket *pkt = av_packet_alloc();
    Require(pkt, "packet");
    for (AVFrame *f : frames) {
        Require(avcodec_send_frame(enc, f) >= 0, "encoding");
        Write(out, enc, st, pkt);
    }
    Require(avcodec_send_frame(enc, nullptr) >= 0, "draining");
    Write(out, enc, st, pkt);
    av_write_trailer(out);
    avio_closep(&out->pb);
    m.seconds = Now() - t0;
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    for (AVFrame *&f : frames) av_frame_free(&f);
    m.bytes = FileSize(Path);
    return m;
}

}  // namespace bench
