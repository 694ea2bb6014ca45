// The ceiling: the encoder alone through the FFmpeg API, with the library's
// encoder settings (its own ConfigureEncoder), threads and packet flushing, from pictures converted
// beforehand; only encoding and writing are timed.
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "encoder_settings.h"
#include "failure.h"
#include "ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace bench {

// Measures encoding and writing without the library's own pipeline around them. The pictures are
// first drawn, converted and kept in memory; then the clock starts and covers setting up the
// container and encoder, sending every frame, draining and closing the file. Write empties the
// encoder after each frame and again after the drain, passing the packets to the muxer. Require
// ends the whole process on a failure, so no partial measurement comes back.
static void Require(bool Ok, const char *What) {
    if (!Ok) {
        std::fprintf(stderr, "tormel_bench: encoder alone: %s failed\n", What);
        std::exit(1);
    }
}

static void Write(AVFormatContext *Out, AVCodecContext *Enc, AVStream *St, AVPacket *Pkt) {
    while (avcodec_receive_packet(Enc, Pkt) >= 0) {
        // Must come before the rescaling, as 1 means one picture in the encoder's time base: at 25
        // pictures per second and a stream time base of 1/12800 it becomes 512.
        if (Pkt->duration <= 0) Pkt->duration = 1;
        av_packet_rescale_ts(Pkt, Enc->time_base, St->time_base);
        Pkt->stream_index = St->index;
        // The muxer takes over the packet's data and leaves Pkt blank, so the same packet can be
        // used for the next round.
        Require(av_interleaved_write_frame(Out, Pkt) >= 0, "writing");
    }
}

Measure RecordWithEncoderAlone(const Workload &W, const std::string &Path) {
    // FittedRate makes a trial recording, so it is called well before the clock starts.
    const AVRational fitted = FittedRate(W);
    // The pictures, converted as the library converts them.
    MovingPictures pictures(W.width, W.height, 3, false, W.smooth);
    tormel::SwsPtr sws(sws_getContext(W.width, W.height, AV_PIX_FMT_BGR24, W.width, W.height, AV_PIX_FMT_YUV420P,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
    Require(sws != nullptr, "converter");
    // All converted pictures are in memory at once: 100 of 1920x1080 at 1.5 bytes per pixel take
    // about 311 MB.
    std::vector<tormel::FramePtr> frames;
    for (int n = 0; n < W.pictures; ++n) {
        tormel::FramePtr f(av_frame_alloc());
        Require(f != nullptr, "frame");
        f->format = AV_PIX_FMT_YUV420P;
        f->width = W.width;
        f->height = W.height;
        Require(av_frame_get_buffer(f.get(), 0) >= 0, "frame buffer");
        pictures.Select(n);
        const uint8_t *src[4] = {pictures.Row(0), nullptr, nullptr, nullptr};
        const int stride[4] = {static_cast<int>(pictures.Stride()), 0, 0, 0};
        sws_scale(sws.get(), src, stride, 0, W.height, f->data, f->linesize);
        // Counts pictures, which fits the encoder's time base, the inverse of the rate.
        f->pts = n;
        frames.push_back(std::move(f));
    }

    Measure m;
    const double t0 = Now();
    // The prefix keeps a colon in the path from being read as a protocol name.
    const std::string url = "file:" + Path;
    AVFormatContext *raw = nullptr;
    // A null format name lets FFmpeg choose the container by the file's extension; uncompressed
    // recordings name AVI outright.
    Require(avformat_alloc_output_context2(&raw, nullptr, W.compressed ? nullptr : "avi", url.c_str()) >= 0,
            "container");
    tormel::OutputContextPtr out(raw);
    const AVCodec *codec = avcodec_find_encoder(W.compressed ? out->oformat->video_codec : AV_CODEC_ID_RAWVIDEO);
    Require(codec, "encoder");
    AVStream *st = avformat_new_stream(out.get(), nullptr);
    tormel::CodecContextPtr enc(avcodec_alloc_context3(codec));
    Require(st && enc, "stream");
    enc->width = W.width;
    enc->height = W.height;
    enc->time_base = av_inv_q(fitted);
    enc->framerate = fitted;
    // Only a wish: writing the header may replace the stream's time base, which is why Write
    // converts from one to the other.
    st->time_base = enc->time_base;
    // The library's own settings for this container and encoder, made where
    // the library makes them.
    tormel::RecorderOptions settings;
    settings.exports_defaults = true;  // as the five exports record
    try {
        // Has to run before avcodec_open2, which fixes the encoder's settings.
        tormel::ConfigureEncoder(settings, out.get(), enc.get());
    } catch (const tormel::Failure &f) {
        std::fprintf(stderr, "tormel_bench: encoder alone: %s\n", f.message.c_str());
        std::exit(1);
    }
    Require(avcodec_open2(enc.get(), codec, nullptr) >= 0, "opening the encoder");
    // Copied after opening, since the encoder may produce its extradata then, and the header needs
    // it.
    Require(avcodec_parameters_from_context(st->codecpar, enc.get()) >= 0, "stream parameters");
    Require(avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) >= 0, "opening the file");
    out->flush_packets = 1;  // as the library writes: each packet reaches the file at once
    Require(avformat_write_header(out.get(), nullptr) >= 0, "header");
    tormel::PacketPtr pkt(av_packet_alloc());
    Require(pkt != nullptr, "packet");
    for (const tormel::FramePtr &f : frames) {
        // Taking the packets out after each frame keeps the encoder ready to accept the next one.
        Require(avcodec_send_frame(enc.get(), f.get()) >= 0, "encoding");
        Write(out.get(), enc.get(), st, pkt.get());
    }
    // A null frame starts the drain, so that pictures held for lookahead or reordering reach the
    // file before the trailer.
    Require(avcodec_send_frame(enc.get(), nullptr) >= 0, "draining");
    Write(out.get(), enc.get(), st, pkt.get());
    av_write_trailer(out.get());
    // Closed before the clock stops and the size is read, so both include the last buffered bytes.
    avio_closep(&out->pb);
    m.seconds = Now() - t0;
    m.bytes = FileSize(Path);
    return m;
}

}  // namespace bench
