#include "video_reader.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tormel_test {

namespace {

// Decodes everything the decoder has ready into Info.
void ReceivePictures(AVCodecContext *dec, AVFrame *frame, SwsContext **sws, bool KeepPixels, VideoInfo &Info) {
    for (;;) {
        int ret = avcodec_receive_frame(dec, frame);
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
            *sws = sws_getCachedContext(*sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr);
            AVFrame *bgr = av_frame_alloc();
            if (*sws && bgr) {
                bgr->format = AV_PIX_FMT_BGR24;
                bgr->width = frame->width;
                bgr->height = frame->height;
                if (av_frame_get_buffer(bgr, 0) >= 0) {
                    sws_scale(*sws, frame->data, frame->linesize, 0, frame->height, bgr->data, bgr->linesize);
                    const size_t rowBytes = static_cast<size_t>(frame->width) * 3;
                    pic.bgr.resize(rowBytes * frame->height);
                    for (int y = 0; y < frame->height; ++y)
                        std::memcpy(&pic.bgr[rowBytes * y], bgr->data[0] + static_cast<ptrdiff_t>(y) * bgr->linesize[0],
                                    rowBytes);
                }
            }
            av_frame_free(&bgr);
        }
        Info.pictures.push_back(std::move(pic));
        av_frame_unref(frame);
    }
}

}  // namespace

VideoInfo ReadVideo(const std::string &Path, bool KeepPixels) {
    VideoInfo info;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, Path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    info.container = fmt->iformat->name;
    info.streams = static_cast<int>(fmt->nb_streams);
    if (index < 0) {
        avformat_close_input(&fmt);
        return info;
    }
    AVStream *st = fmt->streams[index];
    info.opened = true;
    info.codec = avcodec_get_name(st->codecpar->codec_id);
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    info.pix_fmt = st->codecpar->format;
    info.color_space = st->codecpar->color_space;
    info.color_range = st->codecpar->color_range;
    info.time_base = st->time_base;
    info.frame_rate = st->r_frame_rate;
    info.avg_frame_rate = st->avg_frame_rate;

    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *sws = nullptr;
    if (dec && pkt && frame && avcodec_parameters_to_context(dec, st->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        dec->pkt_timebase = st->time_base;
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index) {
                ++info.packets;
                if (avcodec_send_packet(dec, pkt) < 0) info.decode_errors = true;
                ReceivePictures(dec, frame, &sws, KeepPixels, info);
            }
            av_packet_unref(pkt);
        }
        if (avcodec_send_packet(dec, nullptr) < 0) info.decode_errors = true;
        ReceivePictures(dec, frame, &sws, KeepPixels, info);
    } else {
        info.decode_errors = true;
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return info;
}

double Psnr(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) {
    if (A.size() != B.size() || A.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < A.size(); ++i) {
        double d = static_cast<double>(A[i]) - B[i];
        sum += d * d;
    }
    if (sum == 0.0) return 100.0;
    double mse = sum / A.size();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tormel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::u16string U16(const std::string &Utf8) {
    std::u16string out;
    for (size_t i = 0; i < Utf8.size();) {
        unsigned char b = Utf8[i];
        char32_t c;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < Utf8.size(); ++k) c = (c << 6) | (Utf8[i + k] & 0x3F);
        i += len;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

bool FileExists(const std::string &Path) {
    struct stat st;
    return stat(Path.c_str(), &st) == 0;
}

}  // namespace tormel_test
