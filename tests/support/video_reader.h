// Reads a written video back with libavformat/libavcodec, for the tests.
#ifndef TORMEL_TESTS_VIDEO_READER_H
#define TORMEL_TESTS_VIDEO_READER_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace tormel_test {

// One decoded picture, converted to BGR24 (rows packed, width * 3 bytes).
struct DecodedPicture {
    int64_t pts = 0;  // best-effort time stamp, in the stream's time base
    std::vector<uint8_t> bgr;
};

struct VideoInfo {
    bool opened = false;          // libavformat opened the file and found its streams
    std::string container;        // short name of the input format ("avi", "mov,mp4,m4a,3gp,3g2,mj2", ...)
    std::string codec;            // codec name of the first video stream ("h264", "rawvideo", ...)
    int streams = 0;              // number of streams
    int width = 0, height = 0;
    int pix_fmt = -1;             // AVPixelFormat of the stream
    int color_space = 0, color_range = 0, color_primaries = 0, color_trc = 0;
    AVRational time_base{0, 1};   // the stream's time base
    AVRational frame_rate{0, 1};  // the stream's r_frame_rate (the readers' guess: FFmpeg 5.1 and 7.1 differ)
    AVRational avg_frame_rate{0, 1};  // the stream's avg_frame_rate (the same on both)
    int64_t packets = 0;          // video packets read
    bool decode_errors = false;   // a packet or the drain failed to decode
    std::vector<DecodedPicture> pictures;  // in presentation order of decoding
};

// Opens Path, reads every packet of its first video stream and decodes it.
// With KeepPixels false only time stamps are kept.
VideoInfo ReadVideo(const std::string &Path, bool KeepPixels = true);

// The packets of a file's first stream, in order, as stored (empty when the
// file does not open).
std::vector<std::vector<uint8_t>> ReadPackets(const std::string &Path);

// Peak signal-to-noise ratio in dB between two BGR24 buffers of equal size;
// 100 for identical buffers.
double Psnr(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B);

}  // namespace tormel_test

#endif
