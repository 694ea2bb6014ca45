// Image files through libavformat (the image demuxers), libavcodec and
// libswscale into BGR24.
#include "image_reader.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "image_ends.h"
#include "jpeg_reduction.h"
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
    int reduction = 0;
    int32_t stored[2] = {0, 0};
    const bool read = DecodeFile(Path, nullptr, reduction, stored, Why) && Convert(Out, Why);
    times_.decode += SecondsSince(start) - (times_.turn - turned);
    return read;
}

bool ImageReader::ReadShaped(const std::string &Path, const VideoShape &S, tormel::Bitmap &Out, ShapedRead &Shaped,
                             std::string &Why) {
    const Clock::time_point start = Clock::now();
    const double turned = times_.turn, fitted = times_.fit;
    int reduction = 0;
    int32_t stored[2] = {0, 0};
    bool decoded = DecodeFile(Path, &S, reduction, stored, Why);
    // What the decoder cannot do at a reduced size (a lossless JPEG), or a
    // picture not of the size its header gave: decoded again whole, which
    // also gives the failure of a damaged file as Read gives it.
    if (reduction > 0 && (!decoded || frame_->width != (stored[0] + (1 << reduction) - 1) >> reduction ||
                          frame_->height != (stored[1] + (1 << reduction) - 1) >> reduction)) {
        if (!decoded && stop_ && stop_(stopOpaque_)) {
            times_.decode += SecondsSince(start);
            return false;
        }
        decoded = DecodeFile(Path, nullptr, reduction, stored, Why);
    }
    if (decoded && reduction == 0) {
        stored[0] = frame_->width;
        stored[1] = frame_->height;
    }
    const bool read = decoded && Fit(S, stored, Out, Shaped, Why);
    times_.decode += SecondsSince(start) - (times_.turn - turned) - (times_.fit - fitted);
    return read;
}

bool ImageReader::DecodeFile(const std::string &Path, const VideoShape *Shape, int &Reduction,
                             int32_t (&Stored)[2], std::string &Why) {
    Reduction = 0;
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
    // The reduction is the decoder's from its opening on: the size is read
    // from the first packet's frame header, and that packet is held for it.
    bool held = false;
    if (Shape && codec->id == AV_CODEC_ID_MJPEG && status >= 0) {
        while ((status = av_read_frame(input.get(), packet_.get())) >= 0 && packet_->stream_index != stream)
            av_packet_unref(packet_.get());
        if (status >= 0) {
            held = true;
            if (JpegStoredSize(packet_->data, static_cast<size_t>(packet_->size), Stored[0], Stored[1]))
                Reduction = JpegReduction(Stored[0], Stored[1], Shape->width, Shape->height);
            decoder->lowres = Reduction;
        }
        status = 0;  // a failed read is Decode's to report
    }
    if (status >= 0) status = avcodec_open2(decoder.get(), codec, nullptr);
    if (status < 0) {
        av_packet_unref(packet_.get());
        Why = "the " + std::string(codec->name) + " decoder did not open: " + tormel::StatusText(status);
        return false;
    }
    return Decode(input.get(), stream, decoder.get(), held, Why);
}

// Feeds packets of the stream to the decoder until it hands over a picture;
// Held: the first is in packet_ already.
bool ImageReader::Decode(AVFormatContext *Input, int Stream, AVCodecContext *Decoder, bool Held, std::string &Why) {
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
        status = Held ? 0 : av_read_frame(Input, packet_.get());
        Held = false;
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

// Whether the decoded picture can be shown: a size to work with, and no
// damage the decoder found (a truncated QOI or EXR file decodes to a
// picture mostly black).
bool ImageReader::Usable(std::string &Why) const {
    const int w = frame_->width, h = frame_->height;
    int rowBytes = 0;
    if (w <= 0 || h <= 0 || __builtin_mul_overflow(w, 3, &rowBytes)) {
        Why = "its size " + std::to_string(w) + "x" + std::to_string(h) + " is not usable";
        return false;
    }
    if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
        Why = "the decoder reports its data damaged or incomplete";
        return false;
    }
    return true;
}

// How the decoded picture is to be shown: its display matrix.
Orientation ImageReader::TurnOfFrame() const {
    if (const AVFrameSideData *m = av_frame_get_side_data(frame_.get(), AV_FRAME_DATA_DISPLAYMATRIX))
        if (m->size >= 9 * sizeof(int32_t)) return OrientationOf(reinterpret_cast<const int32_t *>(m->data));
    return Orientation();
}

SourceColour ImageReader::ColourOfFrame() const {
    SourceColour colour;
    colour.range = frame_->color_range;
    colour.matrix = frame_->colorspace;
    colour.background = background_;
    return colour;
}

// The decoded picture, in whatever format the decoder gave, into BGR24.
bool ImageReader::Convert(tormel::Bitmap &Out, std::string &Why) {
    if (!Usable(Why)) return false;
    const int w = frame_->width, h = frame_->height;
    tormel::Bitmap picture(w, h, 24);
    if (!scaler_.Scale(frame_->data, frame_->linesize, w, h, static_cast<AVPixelFormat>(frame_->format), w, h,
                       picture, 0, 0, ColourOfFrame())) {
        Why = "its pixel format cannot be converted to 24-bit BGR";
        return false;
    }
    const Orientation turn = TurnOfFrame();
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

// The decoded picture (of the stored size Stored, or reduced from it) to
// S's size: scaled once into its fitted area, on its own axes, then turned.
bool ImageReader::Fit(const VideoShape &S, const int32_t (&Stored)[2], tormel::Bitmap &Out, ShapedRead &Shaped,
                      std::string &Why) {
    if (!Usable(Why)) return false;
    const Orientation turn = TurnOfFrame();
    const bool swaps = turn.swapsSides();
    Shaped.width = swaps ? Stored[1] : Stored[0];
    Shaped.height = swaps ? Stored[0] : Stored[1];
    const bool kept = Shaped.width == S.width && Shaped.height == S.height;
    FitArea a;
    if (kept) {
        a.width = S.width;
        a.height = S.height;
    } else {
        a = FitInto(Shaped.width, Shaped.height, S.width, S.height);
    }
    const int w = frame_->width, h = frame_->height;
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame_->format);
    const SourceColour colour = ColourOfFrame();
    const Clock::time_point start = Clock::now();
    // Straight into the video's picture when nothing is turned; else into
    // the area's size on the stored axes first.
    const int32_t width = swaps ? a.height : a.width, height = swaps ? a.width : a.height;
    tormel::Bitmap picture(turn.identity() ? S.width : width, turn.identity() ? S.height : height, 24);  // black
    const int32_t x = turn.identity() ? a.x : 0, y = turn.identity() ? a.y : 0;
    if (!scaler_.Scale(frame_->data, frame_->linesize, w, h, format, width, height, picture, x, y, colour)) {
        times_.fit += SecondsSince(start);
        // Which of the two libswscale refused: the conversion, as Read
        // would report it, or the scaling.
        tormel::Bitmap whole(w, h, 24);
        const bool converts = scaler_.Scale(frame_->data, frame_->linesize, w, h, format, w, h, whole, 0, 0, colour);
        av_frame_unref(frame_.get());
        if (!converts) {
            Why = "its pixel format cannot be converted to 24-bit BGR";
            return false;
        }
        Shaped.shaping = Shaping::Failed;
        return true;
    }
    times_.fit += SecondsSince(start);
    av_frame_unref(frame_.get());
    Shaped.shaping = kept ? Shaping::Kept : Shaping::Fitted;
    if (turn.identity()) {
        Out = std::move(picture);
        return true;
    }
    const Clock::time_point turning = Clock::now();
    tormel::Bitmap shown = Orient(picture, turn);
    times_.turn += SecondsSince(turning);
    if (kept) {
        Out = std::move(shown);
        return true;
    }
    const Clock::time_point placing = Clock::now();
    tormel::Bitmap out(S.width, S.height, 24);  // black
    const size_t rowBytes = static_cast<size_t>(a.width) * 3;
    for (int32_t r = 0; r < a.height; ++r)
        std::memcpy(out.row(a.y + r) + static_cast<size_t>(a.x) * 3, shown.row(r), rowBytes);
    Out = std::move(out);
    times_.fit += SecondsSince(placing);
    return true;
}

}  // namespace tormel_cli
