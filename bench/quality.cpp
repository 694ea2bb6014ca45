// What a recording looks like against its pictures: PSNR and SSIM of the
// decoded file against the benchmark's pictures converted to YUV 4:2:0.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "tormel/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace bench {

namespace {

// SSIM of the luma planes A and B (Width x Height) as the sum over 8x8
// blocks, and the number of blocks in *Blocks.
double SsimSum(const uint8_t *A, int StrideA, const uint8_t *B, int StrideB, int Width, int Height, double *Blocks) {
    // The usual SSIM constants for 8-bit samples; they keep the quotient defined when both blocks
    // are black and flat.
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    // Only whole blocks count: a plane 100 wide gives 12 blocks across and its last 4 columns are
    // left out. A plane smaller than 8 either way adds nothing to *Blocks, which the caller has to
    // allow for.
    for (int by = 0; by + 8 <= Height; by += 8)
        for (int bx = 0; bx + 8 <= Width; bx += 8) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) {
                    const double a = A[y * StrideA + x], b = B[y * StrideB + x];
                    sa += a;
                    sb += b;
                    saa += a * a;
                    sbb += b * b;
                    sab += a * b;
                }
            const double n = 64, ma = sa / n, mb = sb / n;
            // Variance and covariance come from the running sums, as the mean of products less the
            // product of means, so one pass over the block is enough.
            const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
            sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            *Blocks += 1;
        }
    return sum;
}

}  // namespace

// Decodes the file from start to end and holds the decoded pictures one by one against freshly
// drawn ones. The result keeps its initial values unless the file opens, each picture has the
// expected format and size, and their number is exactly W.pictures.
Quality FileQuality(const Workload &W, const std::string &Path) {
    MovingPictures pictures(W.width, W.height, 3, false, W.smooth);
    AVFormatContext *in = nullptr;
    Quality result;
    if (avformat_open_input(&in, Path.c_str(), nullptr, nullptr) < 0) return result;
    const AVCodec *codec = nullptr;
    // Without a usable video stream v is -1 and dec stays null, which skips the comparison but
    // still reaches the cleanup at the end.
    const int v = avformat_find_stream_info(in, nullptr) >= 0
                      ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                      : -1;
    AVCodecContext *dec = v >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *got = av_frame_alloc(), *want = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    // The same conversion as in the encoder-alone run, so that the loss from RGB to 4:2:0 is on
    // both sides and only the coding loss is measured.
    SwsContext *sws = sws_getContext(W.width, W.height, AV_PIX_FMT_BGR24, W.width, W.height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (dec && got && want && pkt && sws && avcodec_parameters_to_context(dec, in->streams[v]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        want->format = AV_PIX_FMT_YUV420P;
        want->width = W.width;
        want->height = W.height;
        double sse = 0, samples = 0, ssim = 0, blocks = 0;
        int n = 0;
        bool ok = av_frame_get_buffer(want, 0) >= 0;
        // Compares each decoded picture with picture n in the encoder's format.
        auto compare = [&]() {
            // One packet may yield no picture or several, so this takes what the decoder has ready
            // until it returns a negative code.
            while (ok && avcodec_receive_frame(dec, got) >= 0) {
                // A mismatch clears ok, which keeps the loops below from reading planes of another
                // size and ends the decoding after this picture.
                if (got->format != AV_PIX_FMT_YUV420P || got->width != W.width || got->height != W.height) ok = false;
                // Pairing goes by output order, not by timestamp: the decoder returns pictures in
                // display order, and a picture missing in the middle would shift all later pairs.
                pictures.Select(n++);
                const uint8_t *src[4] = {pictures.Row(0), nullptr, nullptr, nullptr};
                const int stride[4] = {static_cast<int>(pictures.Stride()), 0, 0, 0};
                sws_scale(sws, src, stride, 0, W.height, want->data, want->linesize);
                if (ok)
                    ssim += SsimSum(got->data[0], got->linesize[0], want->data[0], want->linesize[0], W.width,
                                    W.height, &blocks);
                for (int p = 0; ok && p < 3; ++p) {
                    // Chroma planes have half the width and height. A 640x480 picture adds 307200
                    // luma and twice 76800 chroma samples, 460800 in all, so luma weighs two
                    // thirds in the PSNR.
                    const int w = p ? W.width / 2 : W.width, h = p ? W.height / 2 : W.height;
                    for (int y = 0; y < h; ++y) {
                        const uint8_t *a = got->data[p] + y * got->linesize[p];
                        const uint8_t *b = want->data[p] + y * want->linesize[p];
                        for (int x = 0; x < w; ++x) sse += (a[x] - b[x]) * (a[x] - b[x]);
                        samples += w;
                    }
                }
                av_frame_unref(got);
            }
        };
        while (ok && av_read_frame(in, pkt) >= 0) {
            if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0) compare();
            av_packet_unref(pkt);
        }
        // A null packet makes the decoder give up the pictures it still holds back for reordering;
        // without it n could fall short of W.pictures.
        if (ok && avcodec_send_packet(dec, nullptr) >= 0) compare();
        if (ok && n == W.pictures) {
            // The error is pooled over all pictures before the logarithm, not averaged per
            // picture: a mean squared error of 1 gives about 48.1 dB. Identical pictures would
            // divide by zero, so they get 100.
            result.psnr = sse > 0 ? 10 * std::log10(255.0 * 255.0 * samples / sse) : 100;
            result.ssim = blocks > 0 ? ssim / blocks : 1;
        }
    }
    // Each of these accepts null, so one cleanup serves all the ways to get here after the file
    // was opened.
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&got);
    av_frame_free(&want);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return result;
}

}  // namespace bench
