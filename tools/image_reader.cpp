// Image files through libavformat (the image demuxers), libavcodec and
// libswscale into BGR24.
#include "image_reader.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "image_ends.h"
#include "local_input.h"
#include "status_text.h"
#include "orientation.h"

extern "C" {
#include <libavutil/display.h>
}

namespace tormel_cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

}  // namespace

ImageReader::ImageReader() : packet_(av_packet_alloc()), frame_(av_frame_alloc()) {
    if (!packet_ || !frame_) throw std::bad_alloc();
}

void ImageReader::SetBackground(const uint8_t Rgb[3]) { std::memcpy(background_, Rgb, 3); }

bool ImageReader::Read(const std::string &Path, tormel::Bitmap &Out, std::string &Why) {
    const Clock::time_point start = Clock::now();
    const double turned = times_.turn;
    const bool read = ReadFile(Path, Out, Why);
    times_.decode += SecondsSince(start) - (times_.turn - turned);
    return read;
}

bool ImageReader::ReadFile(const std::string &Path, tormel::Bitmap &Out, std::string &Why) {
    int status = 0;
    const tormel::InputContextPtr input = OpenLocalInput(Path, stop_, status, stopOpaque_);
    if (!input) {
        Why = tormel::StatusText(status);
        return false;
    }

    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) {
        Why = "this FFmpeg has no decoder for it";
        return false;
    }
    if (stream < 0) {
        Why = "no picture found in it";
        return false;
    }
    tormel::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    status = avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar);
    // The JPEG decoder fills a truncated or damaged image with grey and
    // goes on; told to stop at the first error, it reports it. (Other
    // decoders report truncation themselves, and some, such as TIFF's,
    // would also stop at harmless oddities like an unknown tag.)
    if (codec->id == AV_CODEC_ID_MJPEG) decoder->err_recognition |= AV_EF_EXPLODE;
    if (status >= 0) status = avcodec_open2(decoder.get(), codec, nullptr);
    if (status < 0) {
        Why = "the " + std::string(codec->name) + " decoder did not open: " + tormel::StatusText(status);
        return false;
    }
    if (!Decode(input.get(), stream, decoder.get(), Why)) return false;
    return Convert(Out, Why);
}

// Feeds packets of the stream to the decoder until it hands over a picture.
bool ImageReader::Decode(AVFormatContext *Input, int Stream, AVCodecContext *Decoder, std::string &Why) {
    av_frame_unref(frame_.get());
    bool draining = false;
    for (;;) {
        int status = avcodec_receive_frame(Decoder, frame_.get());
        if (status >= 0) return true;
        if (status == AVERROR_EOF) {
            Why = "no picture could be decoded from it";
            return false;
        }
        if (status != AVERROR(EAGAIN)) {
            Why = tormel::StatusText(status);
            return false;
        }
        if (draining) {
            Why = "no picture could be decoded from it";
            return false;
        }
        status = av_read_frame(Input, packet_.get());
        if (status == AVERROR_EXIT) {
            Why = "interrupted";
            return false;
        }
        if (status == AVERROR_EOF) {
            draining = true;
            status = avcodec_send_packet(Decoder, nullptr);
        } else if (status >= 0) {
            if (packet_->stream_index != Stream) {
                av_packet_unref(packet_.get());
                continue;
            }
            const std::string missing = MissingData(Decoder->codec_id, packet_->data, packet_->size);
            if (!missing.empty()) {
                av_packet_unref(packet_.get());
                Why = missing;
                return false;
            }
            status = avcodec_send_packet(Decoder, packet_.get());
            av_packet_unref(packet_.get());
        }
        if (status < 0 && status != AVERROR_EOF) {
            Why = tormel::StatusText(status);
            return false;
        }
    }
}

// The decoded picture, in whatever format the decoder gave, into BGR24.
bool ImageReader::Convert(tormel::Bitmap &Out, std::string &Why) {
    const int w = frame_->width, h = frame_->height;
    int rowBytes = 0;
    if (w <= 0 || h <= 0 || __builtin_mul_overflow(w, 3, &rowBytes)) {
        Why = "its size " + std::to_string(w) + "x" + std::to_string(h) + " is not usable";
        return false;
    }
    // What the decoder found wrong with the data: a truncated QOI or EXR
    // file decodes to a picture mostly black.
    if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
        Why = "the decoder reports its data damaged or incomplete";
        return false;
    }
    tormel::Bitmap picture(w, h, 24);
    SourceColour colour;
    colour.range = frame_->color_range;
    colour.matrix = frame_->colorspace;
    colour.background = background_;
    if (!scaler_.Scale(frame_->data, frame_->linesize, w, h, static_cast<AVPixelFormat>(frame_->format), w, h,
                       picture, 0, 0, colour)) {
        Why = "its pixel format cannot be converted to 24-bit BGR";
        return false;
    }
    Orientation turn;
    if (const AVFrameSideData *m = av_frame_get_side_data(frame_.get(), AV_FRAME_DATA_DISPLAYMATRIX))
        if (m->size >= 9 * sizeof(int32_t))
            turn = OrientationOf(reinterpret_cast<const int32_t *>(m->data));
    av_frame_unref(frame_.get());
    if (turn.identity()) {
        Out = std::move(picture);
        return true;
    }
    const Clock::time_point start = Clock::now();
    Out = Orient(picture, turn);
    times_.turn += SecondsSince(start);
    return true;
}

}  // namespace tormel_cli
