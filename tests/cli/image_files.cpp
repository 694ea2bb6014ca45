#include "image_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace tormel_cli_test {

namespace {

struct Format {
    const char *extension;
    AVCodecID codec;
    AVPixelFormat pixels;
};

const Format Formats[] = {
    {"png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},   {"jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P},
    {"bmp", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24},   {"ppm", AV_CODEC_ID_PPM, AV_PIX_FMT_RGB24},
    {"pgm", AV_CODEC_ID_PGM, AV_PIX_FMT_GRAY8},   {"tif", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24},
};

const Format *FormatOf(const std::string &Path) {
    const std::string ext = Path.substr(Path.rfind('.') + 1);
    for (const Format &f : Formats)
        if (ext == f.extension) return &f;
    return nullptr;
}

}  // namespace

bool WriteImage(const std::string &Path, int Width, int Height, const Painter &Paint) {
    const Format *format = FormatOf(Path);
    const AVCodec *codec = format ? avcodec_find_encoder(format->codec) : nullptr;
    if (!codec) return false;

    std::vector<uint8_t> bgr(static_cast<size_t>(Width) * Height * 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const Rgb c = Paint(x, y);
            uint8_t *p = &bgr[(static_cast<size_t>(y) * Width + x) * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }

    AVCodecContext *enc = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *sws = sws_getContext(Width, Height, AV_PIX_FMT_BGR24, Width, Height, format->pixels, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    bool ok = enc && frame && packet && sws;
    if (ok) {
        enc->width = Width;
        enc->height = Height;
        enc->pix_fmt = format->pixels;
        enc->time_base = AVRational{1, 25};
        enc->global_quality = FF_QP2LAMBDA * 2;  // JPEG: high quality
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        frame->format = format->pixels;
        frame->width = Width;
        frame->height = Height;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }
    if (ok) {
        const uint8_t *src[4] = {bgr.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {Width * 3, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, Height, frame->data, frame->linesize);
        frame->pts = 0;
        ok = avcodec_send_frame(enc, frame) >= 0 && avcodec_send_frame(enc, nullptr) >= 0;
    }
    FILE *file = ok ? std::fopen(Path.c_str(), "wb") : nullptr;
    ok = file != nullptr;
    while (ok && avcodec_receive_packet(enc, packet) >= 0) {
        ok = std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) == static_cast<size_t>(packet->size);
        av_packet_unref(packet);
    }
    if (file) ok = std::fclose(file) == 0 && ok;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return ok;
}

void WriteText(const std::string &Path, const std::string &Text) {
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (!f) return;
    std::fwrite(Text.data(), 1, Text.size(), f);
    std::fclose(f);
}

}  // namespace tormel_cli_test
