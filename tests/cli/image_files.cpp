/*
 * Makes the input pictures of the tests as real files. A painter function is asked for each pixel,
 * the result is converted to the pixel format of the chosen encoder, and the encoded packets go to
 * the file. The file extension alone picks the encoder. Orientation tags and YUV4MPEG2 files are
 * put together byte by byte instead, so that their contents are exactly known.
 */
#include "image_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tormel_cli_test {

namespace {

struct Format {
    const char *extension;
    AVCodecID codec;
    AVPixelFormat pixels;
};

// The JPEG entry is full-range YUV with colour samples for every pixel, so sharp colour edges are
// not averaged away.
const Format Formats[] = {
    {"png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},   {"jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P},
    {"bmp", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24},   {"ppm", AV_CODEC_ID_PPM, AV_PIX_FMT_RGB24},
    {"pgm", AV_CODEC_ID_PGM, AV_PIX_FMT_GRAY8},   {"tif", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24},
    {"qoi", AV_CODEC_ID_QOI, AV_PIX_FMT_RGB24},   {"exr", AV_CODEC_ID_EXR, AV_PIX_FMT_GBRPF32LE},
};

// The match is case-sensitive. Without a dot, rfind gives npos and adding 1 wraps to 0, so the
// whole path is compared as the extension.
const Format *FormatOf(const std::string &Path) {
    const std::string ext = Path.substr(Path.rfind('.') + 1);
    for (const Format &f : Formats)
        if (ext == f.extension) return &f;
    return nullptr;
}

}  // namespace

bool WriteImage(const std::string &Path, int Width, int Height, const Painter &Paint) {
    return WriteImageAs(Path, Width, Height, Paint, nullptr);
}

bool WriteImageAs(const std::string &Path, int Width, int Height, const Painter &Paint, const char *PixelFormat,
                  bool LimitedRange) {
    const Format *known = FormatOf(Path);
    if (!known) return false;
    // A copy, so that a named pixel format changes this call only and not the shared table.
    Format chosen = *known;
    // An unknown name gives AV_PIX_FMT_NONE, which the check below turns into false.
    if (PixelFormat) chosen.pixels = av_get_pix_fmt(PixelFormat);
    const Format *format = &chosen;
    const AVCodec *codec = avcodec_find_encoder(format->codec);
    if (!codec || format->pixels == AV_PIX_FMT_NONE) return false;

    std::vector<uint8_t> bgr(static_cast<size_t>(Width) * Height * 4);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const Rgb c = Paint(x, y);
            uint8_t *p = &bgr[(static_cast<size_t>(y) * Width + x) * 4];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = c.a;
        }

    AVCodecContext *enc = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    // Both sizes are equal, so this converts the pixel format and scales nothing.
    SwsContext *sws = sws_getContext(Width, Height, AV_PIX_FMT_BGRA, Width, Height, format->pixels, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    // From here a failure only clears ok: every path runs down to the frees at the end, which
    // accept null pointers.
    bool ok = enc && frame && packet && sws;
    if (ok) {
        enc->width = Width;
        enc->height = Height;
        enc->pix_fmt = format->pixels;
        enc->time_base = AVRational{1, 25};
        enc->global_quality = FF_QP2LAMBDA * 2;  // JPEG: high quality
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        if (LimitedRange) {
            enc->color_range = AVCOL_RANGE_MPEG;
            // FFmpeg's JPEG encoder refuses limited-range YUV as non-standard unless compliance is
            // relaxed this far.
            enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        }
        frame->format = format->pixels;
        frame->width = Width;
        frame->height = Height;
        // The frame's format and size must be set before this, as av_frame_get_buffer computes the
        // planes from them.
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }
    if (ok) {
        const uint8_t *src[4] = {bgr.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {Width * 4, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, Height, frame->data, frame->linesize);
        frame->pts = 0;
        // The null frame tells the encoder that no more input follows, so the loop below receives
        // what it still holds and then ends.
        ok = avcodec_send_frame(enc, frame) >= 0 && avcodec_send_frame(enc, nullptr) >= 0;
    }
    // Opened only once the encoder has taken the picture: an earlier failure leaves a file already
    // at Path untouched.
    FILE *file = ok ? std::fopen(Path.c_str(), "wb") : nullptr;
    ok = file != nullptr;
    while (ok && avcodec_receive_packet(enc, packet) >= 0) {
        ok = std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) == static_cast<size_t>(packet->size);
        av_packet_unref(packet);
    }
    // fclose comes first in the condition so that it runs even after a failed write; it also
    // reports errors in flushing buffered bytes.
    if (file) ok = std::fclose(file) == 0 && ok;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return ok;
}

// Puts the new segment right after the two-byte start marker of the JPEG and keeps all other bytes
// as they are.
std::string WithExifOrientation(const std::string &Jpeg, int Orientation) {
    // APP1 "Exif": a little-endian TIFF header and one directory with the
    // single entry 0x0112 (orientation), a SHORT.
    const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                              // header, directory at 8
                            1,   0,                                                   // one entry
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(Orientation), 0, 0, 0,  // tag, type, count, value
                            0,   0,   0, 0};                                          // no next directory
    std::string app = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char *>(tiff), sizeof tiff);
    // The length counts its own two bytes and is stored high byte first: 6 + 26 bytes of content
    // give 34, written as 0x00 0x22.
    const size_t length = app.size() + 2;
    const std::string segment = std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + app;
    return Jpeg.substr(0, 2) + segment + Jpeg.substr(2);
}

// With 4:4:4 all three planes have the full size: a 4 x 2 picture has 8 bytes each of Y, U and V,
// 24 after the FRAME line.
void WriteY4m(const std::string &Path, int Width, int Height, uint8_t Y, uint8_t U, uint8_t V, bool FullRange) {
    std::ostringstream s;
    s << "YUV4MPEG2 W" << Width << " H" << Height << " F25:1 Ip A1:1 C444 XCOLORRANGE="
      << (FullRange ? "FULL" : "LIMITED") << "\nFRAME\n";
    const size_t plane = static_cast<size_t>(Width) * Height;
    std::string data = s.str();
    data += std::string(plane, char(Y)) + std::string(plane, char(U)) + std::string(plane, char(V));
    WriteText(Path, data);
}

void WriteText(const std::string &Path, const std::string &Text) {
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (!f) return;
    std::fwrite(Text.data(), 1, Text.size(), f);
    std::fclose(f);
}

}  // namespace tormel_cli_test
