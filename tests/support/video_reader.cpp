/*
 * Demuxes a file with libavformat and decodes its video stream into a VideoInfo, with the pictures
 * converted to packed BGR24 on request. ReadVideo sends each packet to the decoder and lets
 * ReceivePictures empty it, then does the same once more for the final drain, so pictures are
 * stored in the order the decoder gives them out. ReadPackets stops at the demuxer and returns the
 * stored bytes, while Psnr compares two pixel buffers. The decoder, frame and packet objects sit
 * in owning pointers, so early returns release them.
 */
#include "video_reader.h"

#include <cmath>
#include <cstring>

#include "ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tormel_test {

namespace {

// Decodes everything the decoder has ready into Info.
void ReceivePictures(AVCodecContext *dec, AVFrame *frame, tormel::SwsPtr &sws, bool KeepPixels, VideoInfo &Info) {
    for (;;) {
        int ret = avcodec_receive_frame(dec, frame);
        // EAGAIN means the decoder wants another packet and EOF that the drain is finished;
        // neither counts as a decode error.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) {
            Info.decode_errors = true;
            return;
        }
        DecodedPicture pic;
        pic.pts = frame->best_effort_timestamp;
        if (KeepPixels) {
            // Convert into an aligned picture, then pack the rows: libswscale's
            // fast paths may leave the ends of unaligned rows unwritten.
            // The cached context frees the old one when it makes a new one.
            sws.reset(sws_getCachedContext(sws.release(), frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                           AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
            tormel::FramePtr bgr(av_frame_alloc());
            // When the conversion cannot be set up, the picture is still recorded below with its
            // time stamp and an empty bgr, so the number of pictures stays right.
            if (sws && bgr) {
                bgr->format = AV_PIX_FMT_BGR24;
                bgr->width = frame->width;
                bgr->height = frame->height;
                if (av_frame_get_buffer(bgr.get(), 0) >= 0) {
                    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, bgr->data, bgr->linesize);
                    // The frame's linesize may include padding beyond these bytes, so the rows are
                    // copied one by one; a width of 10 packs to 30 bytes.
                    const size_t rowBytes = static_cast<size_t>(frame->width) * 3;
                    pic.bgr.resize(rowBytes * frame->height);
                    for (int y = 0; y < frame->height; ++y)
                        std::memcpy(&pic.bgr[rowBytes * y], bgr->data[0] + static_cast<ptrdiff_t>(y) * bgr->linesize[0],
                                    rowBytes);
                }
            }
        }
        Info.pictures.push_back(std::move(pic));
        av_frame_unref(frame);
    }
}

}  // namespace

VideoInfo ReadVideo(const std::string &Path, bool KeepPixels) {
    VideoInfo info;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, Path.c_str(), nullptr, nullptr) < 0) return info;
    // Ownership is taken only after a successful open, as avformat_open_input frees the context
    // itself when it fails.
    tormel::InputContextPtr fmt(opened);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return info;
    int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Filled in before the check of index, so a file without a video stream still reports its
    // container and stream count while opened stays false.
    info.container = fmt->iformat->name;
    info.streams = static_cast<int>(fmt->nb_streams);
    if (index < 0) return info;
    AVStream *st = fmt->streams[index];
    info.opened = true;
    info.codec = avcodec_get_name(st->codecpar->codec_id);
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    info.pix_fmt = st->codecpar->format;
    info.color_space = st->codecpar->color_space;
    info.color_range = st->codecpar->color_range;
    info.color_primaries = st->codecpar->color_primaries;
    info.color_trc = st->codecpar->color_trc;
    info.time_base = st->time_base;
    info.frame_rate = st->r_frame_rate;
    info.avg_frame_rate = st->avg_frame_rate;

    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    tormel::CodecContextPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    tormel::PacketPtr pkt(av_packet_alloc());
    tormel::FramePtr frame(av_frame_alloc());
    tormel::SwsPtr sws;
    // By now opened is true and the stream's properties are filled in, so a missing or failing
    // decoder shows up as decode_errors with no pictures.
    if (!dec || !pkt || !frame || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0) {
        info.decode_errors = true;
        return info;
    }
    dec->pkt_timebase = st->time_base;
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == index) {
            ++info.packets;
            // A failed packet is noted and reading goes on. ReceivePictures empties the decoder
            // after each send, which makes room for the next packet.
            if (avcodec_send_packet(dec.get(), pkt.get()) < 0) info.decode_errors = true;
            ReceivePictures(dec.get(), frame.get(), sws, KeepPixels, info);
        }
        av_packet_unref(pkt.get());
    }
    // A null packet starts the drain, which brings out the pictures the decoder was still holding
    // back, for example for reordering.
    if (avcodec_send_packet(dec.get(), nullptr) < 0) info.decode_errors = true;
    ReceivePictures(dec.get(), frame.get(), sws, KeepPixels, info);
    return info;
}

double Psnr(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) {
    if (A.size() != B.size() || A.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < A.size(); ++i) {
        double d = static_cast<double>(A[i]) - B[i];
        sum += d * d;
    }
    // Identical buffers would make the mean squared error zero and the division below infinite.
    if (sum == 0.0) return 100.0;
    double mse = sum / A.size();
    // Buffers that differ by 1 in every byte have a mean squared error of 1, which gives about
    // 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::vector<uint8_t>> ReadPackets(const std::string &Path) {
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, Path.c_str(), nullptr, nullptr) < 0) return packets;
    tormel::InputContextPtr in(opened);
    tormel::PacketPtr pkt(av_packet_alloc());
    while (pkt && av_read_frame(in.get(), pkt.get()) >= 0) {
        // Stream 0 is taken whatever its type. The bytes are copied because the unref below may
        // release the packet's data.
        if (pkt->stream_index == 0) packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    return packets;
}

}  // namespace tormel_test
