// Recording pictures, the encode-and-write loop that the finishing shares,
// and the release.
#include "recording.h"

#include "buffer_pool.h"
#include "container_rules.h"
#include "convert.h"
#include "deep_rows.h"
#include "failure.h"
#include "index_check.h"
#include "thread_signals.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

namespace {

std::string SizeText(int64_t W, int64_t H) { return std::to_string(W) + "x" + std::to_string(H); }

}  // namespace

Recorder::~Recorder() {
    // A segment released without its finish is not one: the pictures it
    // was meant to hold may not all be in it. Its file goes unnamed.
    segment_file_.reset();
    try {
        Finish();
    } catch (...) {
        // The result of an implicit finish is lost by design.
    }
}

[[noreturn]] void Recorder::Close(const Failure &Why) {
    closed_because_ = Why.message;
    // A segment that lost a picture is no segment: its file goes unnamed.
    segment_file_.reset();
    if (open_) {
        // Keep what was recorded: finish the file as far as it goes.
        try {
            Finish();
        } catch (const Failure &) {
        }
    }
    closed_because_ = Why.message;
    closed_by_failure_ = true;
    throw Why;
}

void Recorder::Release() {
    open_ = false;
    converter_.reset();
    picture_.reset();
    packet_.reset();
    encoder_.reset();
    sound_.reset();  // its thread stops here
    picture_pool_.reset();  // goes when its last buffer comes back, whoever holds it
    output_.reset();
    sink_.reset();
    segment_file_.reset();  // an unfinished segment file goes with it
    stream_ = nullptr;
}

// The sound track runs up to the end of the latest picture, and its packets
// go to the interleaving muxer beside the pictures'; at the End of the
// recording it is ended and written whole.
int Recorder::WriteSoundTrack(bool End) {
    if (!sound_) return 0;
    const AVRational base = encoder_->Context()->time_base;
    const int64_t end = times_.empty() ? 0 : times_.back() + picture_units_;
    int ret;
    if (End) {
        ret = sound_->Finish(end, base, output_.get());
    } else {
        sound_->AllowUpTo(end, base);
        ret = sound_->WriteReady(output_.get());
    }
    if (ret < 0) write_failed_ = true;
    return ret;
}

int Recorder::WritePendingPackets() {
    for (;;) {
        int ret = encoder_->Receive(packet_.get());
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) return ret;
        // AVERROR(EAGAIN) and AVERROR_EOF are the normal ends
        if (ret < 0) {
            const int sound = WriteSoundTrack(false);
            return sound < 0 ? sound : ret;
        }
        // Each picture lasts one unit of the time base. Encoders that hold
        // pictures back leave the duration unset, and MP4 would then give the
        // last picture no time at all, so players drop it.
        if (packet_->duration <= 0) packet_->duration = picture_units_;
        if (segment_file_) {
            // A segment keeps the encoder's times; the join's muxer rescales them.
            ret = segment_file_->Write(packet_.get());
        } else {
            av_packet_rescale_ts(packet_.get(), encoder_->Context()->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            ret = av_interleaved_write_frame(output_.get(), packet_.get());
        }
        av_packet_unref(packet_.get());
        // A muxer that could not create one of its files (a segment) may go
        // on as if it had: the pictures meant for it are lost all the same.
        if (ret >= 0 && !open_failure_.name.empty()) ret = open_failure_.status;
        if (ret >= 0) ++written_;
        // A failed seek of a sink is not always checked by the muxer.
        if (ret >= 0 && sink_ && sink_->failure()) ret = sink_->failure();
        if (ret < 0) {
            write_failed_ = true;
            return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? AVERROR(EIO) : ret;
        }
    }
}

std::string Recorder::WriteProblem(int Status) const {
    if (!open_failure_.name.empty()) return OpenFailureText(open_failure_, container_);
    if (segment_file_) return "writing " + Target() + " failed: " + StatusText(Status);
    if (sink_ && sink_->failure()) return "writing to the sink failed: " + sink_->FailureText();
    return "writing " + Target() + " failed: " + StatusText(Status);
}

std::string Recorder::Target() const {
    if (!segment_.path.empty()) return "the segment '" + segment_.path + "'";
    return to_sink_ ? std::string("the sink") : "'" + path_ + "'";
}

void Recorder::CheckNumber(int64_t &Frame) const {
    // In the host's unit of time the next picture comes one picture at the
    // nominal rate after the last.
    if (Frame == TORMEL_NEXT_FRAME) Frame = last_frame_ == INT64_MIN ? segment_.first : last_frame_ + picture_units_;
    if (Frame < INT32_MIN || Frame > INT32_MAX)
        throw Failure(TORMEL_E_PICTURE, "frame number " + std::to_string(Frame) + " is outside the 32-bit range");
    if (!segment_.path.empty() && (Frame < segment_.first || Frame >= segment_.end))
        throw Failure(TORMEL_E_PICTURE, "frame number " + std::to_string(Frame) + " is not one of the segment's, " +
                                            std::to_string(segment_.first) + " to " +
                                            std::to_string(segment_.end - 1));
    // Numbers must increase. Encoders take a repeated or smaller one, and
    // the container then refuses its packet when the encoder hands it over,
    // which during the final drain would lose it and every picture after it.
    if (Frame <= last_frame_)
        throw Failure(TORMEL_E_PICTURE, "frame number " + std::to_string(Frame) +
                                            " is not greater than the last one, " + std::to_string(last_frame_));
}

void Recorder::CheckSize(int64_t Width, int64_t Height) const {
    if (Width == width_ && Height == height_) return;
    std::string message = "the picture is " + SizeText(Width, Height) + ", the recording " + SizeText(width_, height_);
    if (Width == height_ && Height == width_) message = "height and width swapped? " + message;
    throw Failure(TORMEL_E_PICTURE, message);
}

// A time the container cannot store would fail the file when the encoder
// hands the picture over, maybe only while finishing: refused here instead.
void Recorder::CheckTime(int64_t Frame) const {
    if (last_frame_ == INT64_MIN) return;
    const std::string problem =
        PictureTimeProblem(output_.get(), stream_, encoder_->Context(), times_, Frame - number_shift_);
    if (!problem.empty()) throw Failure(TORMEL_E_PICTURE, "frame number " + std::to_string(Frame) + ": " + problem);
}

void Recorder::PreparePicture() {
    if (!RenewPicture(picture_.get(), picture_pool_.get()))
        Close(Failure(TORMEL_E_NOMEM, "out of memory for the encoder's picture"));
}

void Recorder::UseConverterFor(enum AVPixelFormat From) {
    if (From == converter_format_) return;
    converter_.reset();
    const SignalsBlockedForNewThreads quiet;  // the conversion's threads start here
    converter_ = NewConverter(From);
    if (!converter_) Close(Failure(TORMEL_E_NOMEM, "out of memory for the colour conversion"));
    converter_format_ = From;
}

int Recorder::SendPicture(int64_t Frame) {
    if (last_frame_ == INT64_MIN) number_shift_ = FrameNumberShift(output_.get(), Frame);
    picture_->pts = Frame - number_shift_;
    // A fixed quantiser is read from each picture, as the ffmpeg command
    // hands it over.
    const AVCodecContext *enc = encoder_->Context();
    if (enc->flags & AV_CODEC_FLAG_QSCALE) picture_->quality = enc->global_quality;
    int ret = encoder_->Send(picture_.get());
    // An encoder that ran out of memory may have lost what it held: the
    // recording ends there.
    if (ret == AVERROR(ENOMEM)) Close(Failure(TORMEL_E_NOMEM, encoder_name_ + " ran out of memory"));
    if (ret < 0)  // refused; the recording goes on
        throw Failure(TORMEL_E_PICTURE, encoder_name_ + " refused picture " + std::to_string(Frame) + " (" +
                                            StatusText(ret) + ")");
    last_frame_ = Frame;
    ++pictures_;
    times_.push_back(Frame - number_shift_);
    if (times_.size() > kPictureTimesKept) times_.erase(times_.begin());
    ret = WritePendingPackets();
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        if (ret == AVERROR(ENOMEM)) Close(Failure(TORMEL_E_NOMEM, "out of memory writing " + Target()));
        if (write_failed_) Close(Failure(TORMEL_E_IO, WriteProblem(ret)));
        Close(Failure(TORMEL_E_ENCODER, encoder_name_ + " failed: " + StatusText(ret)));
    }
    return ret;
}

int Recorder::WriteRows(const uint8_t *Top, ptrdiff_t Stride, int Format, int32_t Width, int32_t Height,
                        int64_t Frame) {
    if (!open_) throw Failure(TORMEL_E_CLOSED, "the recording is closed: " + closed_because_);
    const PixelLayout *layout = LayoutOf(Format);
    if (!layout) throw Failure(TORMEL_E_ARGUMENT, "unknown pixel format " + std::to_string(Format));
    if (!Top) throw Failure(TORMEL_E_ARGUMENT, "the pixels are NULL");
    CheckNumber(Frame);
    CheckTime(Frame);
    CheckSize(Width, Height);
    const int64_t rowBytes = static_cast<int64_t>(Width) * layout->bytes;
    if (Stride == PTRDIFF_MIN || (Stride < 0 ? -Stride : Stride) < rowBytes)
        throw Failure(TORMEL_E_ARGUMENT, "the stride " + std::to_string(Stride) + " is shorter than a row of " +
                                             std::to_string(rowBytes) + " bytes");
    enum AVPixelFormat from = layout->format;
    int bytes = layout->bytes;
    if (layout->bits == 32) {
        // Floats are scaled into integers first, at 16 bits where the
        // encoder's format keeps more than 8.
        if (!float_rows_.Scale(Top, Stride, *layout, Width, Height, KeepsDeepPixels(encoder_->Context()->pix_fmt)))
            Close(Failure(TORMEL_E_NOMEM, "out of memory for the float picture's rows"));
        Top = float_rows_.rows();
        Stride = float_rows_.stride();
        from = float_rows_.format();
        bytes = av_get_bits_per_pixel(av_pix_fmt_desc_get(from)) / 8;
    }
    UseConverterFor(from);
    if (PadsSource()) Top = PaddedRows(Top, Stride, bytes);
    PreparePicture();
    if (!ConvertRows(converter_.get(), Top, Stride, picture_.get()))
        Close(Failure(TORMEL_E_NOMEM, "the colour conversion failed"));
    PadPicture();
    return SendPicture(Frame);
}

int Recorder::WriteHost(TBitmap *Bitmap, int64_t Frame) {
    if (!Bitmap || !Bitmap->SetPixelFormat || !Bitmap->Height || !Bitmap->Width || !Bitmap->ScanLine)
        throw Failure(TORMEL_E_ARGUMENT, "the picture or one of its operations is NULL");
    if (!open_) throw Failure(TORMEL_E_CLOSED, "the recording is closed: " + closed_because_);
    CheckNumber(Frame);
    CheckTime(Frame);
    PreparePicture();
    if (!Bitmap->SetPixelFormat(Bitmap->Self, 24))
        Close(Failure(TORMEL_E_HOST, "the picture could not be given 24 bits per pixel"));
    // A picture of another size would not fit the frame buffers: refused,
    // the recording goes on. Height is asked first, then Width, in this
    // order whatever the compiler's order of evaluating arguments.
    const int64_t height = Bitmap->Height(Bitmap->Self);
    const int64_t width = Bitmap->Width(Bitmap->Self);
    CheckSize(width, height);
    UseConverterFor(AV_PIX_FMT_BGR24);
    if (!ConvertHostPicture(converter_.get(), Bitmap, picture_.get()))
        Close(Failure(TORMEL_E_HOST, "the picture gave no row (ScanLine returned NULL)"));
    PadPicture();
    return SendPicture(Frame);
}

void Recorder::WriteAudio(const void *Samples, int64_t Count, int Format, int32_t Rate, int32_t Channels) {
    if (!open_) throw Failure(TORMEL_E_CLOSED, "the recording is closed: " + closed_because_);
    if (!sound_ || !sound_->from_host())
        throw Failure(TORMEL_E_ARGUMENT, "the recording takes no samples: open it with audio_rate=N");
    try {
        sound_->WriteSamples(Samples, Count, Format, Rate, Channels);
    } catch (const Failure &f) {
        if (f.code == TORMEL_E_ARGUMENT) throw;  // refused; the recording goes on
        Close(f);
    }
    const int ret = sound_->WriteReady(output_.get());
    if (ret < 0) {
        write_failed_ = true;
        if (ret == AVERROR(ENOMEM)) Close(Failure(TORMEL_E_NOMEM, "out of memory writing " + Target()));
        Close(Failure(TORMEL_E_IO, WriteProblem(ret)));
    }
}

void Recorder::Finish() {
    if (!open_) {
        // Finishing again is harmless; finishing what a failure closed is
        // told, so that a host that checks only the finish sees it.
        if (closed_by_failure_) throw Failure(TORMEL_E_CLOSED, "the recording is closed: " + closed_because_);
        return;
    }
    open_ = false;
    closed_because_ = "it was finished";
    // The end-of-stream signal makes the encoder hand over the pictures it
    // still holds (look-ahead, reordering).
    int drained = encoder_->Send(nullptr);
    if (drained >= 0) drained = WritePendingPackets();
    // The sound track's own failure is known once its thread has ended;
    // after a failed drain the release stops it where it is.
    std::string soundProblem;
    if (drained == AVERROR_EOF || drained == AVERROR(EAGAIN)) {
        const int sound = WriteSoundTrack(true);
        if (sound < 0) drained = sound;
        else if (sound_) soundProblem = sound_->problem();
    }
    const std::string change = encoder_->Change();
    if (!change.empty()) AddNote("encoders: " + change);
    const bool writeFailed = write_failed_;
    int trailer = av_write_trailer(output_.get());
    const int64_t samples = stream_->nb_frames;
    int closed = 0;
    if (sink_) {
        // A sink cannot be read back: its index is the muxer's word.
        closed = sink_->Flush();
        if (trailer >= 0 && closed < 0) trailer = closed;
    } else if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        closed = avio_closep(&output_->pb);
    }
    // Only a file whose index reads back is reported as finished.
    if (trailer >= 0 && closed >= 0 && !sink_)
        trailer = CheckWrittenIndex(output_.get(), LocalUrl(path_).c_str(), samples);
    // A segment file takes its name only when everything before succeeded.
    int segment = 0;
    if (segment_file_ && !writeFailed && (drained == AVERROR_EOF || drained == AVERROR(EAGAIN)) && trailer >= 0)
        segment = segment_file_->Finish();
    const std::string sinkFailure = sink_ && sink_->failure() ? sink_->FailureText() : std::string();
    const std::string writeProblem = writeFailed ? WriteProblem(drained) : std::string();
    Release();
    if (drained != AVERROR_EOF && drained != AVERROR(EAGAIN)) {
        if (drained == AVERROR(ENOMEM)) throw Failure(TORMEL_E_NOMEM, "out of memory finishing " + Target());
        if (writeFailed) throw Failure(TORMEL_E_IO, writeProblem);
        throw Failure(TORMEL_E_ENCODER, encoder_name_ + " failed while draining: " + StatusText(drained));
    }
    if (!sinkFailure.empty()) throw Failure(TORMEL_E_IO, "writing the end to the sink failed: " + sinkFailure);
    if (trailer < 0)
        throw Failure(UnlessOutOfMemory(trailer, TORMEL_E_IO),
                      "writing the end of " + Target() + " failed: " + StatusText(trailer));
    if (!open_failure_.name.empty()) throw Failure(TORMEL_E_IO, OpenFailureText(open_failure_, container_));
    if (closed < 0) throw Failure(TORMEL_E_IO, "closing " + Target() + " failed: " + StatusText(closed));
    if (segment < 0)
        throw Failure(UnlessOutOfMemory(segment, TORMEL_E_IO), "finishing " + Target() + " failed: " + StatusText(segment));
    if (!soundProblem.empty()) throw Failure(TORMEL_E_ENCODER, soundProblem);
}

void Recorder::AddNote(const std::string &Note) {
    if (!notes_.empty()) notes_ += '\n';
    notes_ += Note;
}

tormel_info Recorder::info() const {
    tormel_info i = {};
    i.container = container_.c_str();
    i.encoder = encoder_name_.c_str();
    i.pixel_format = pixel_format_.c_str();
    i.rate_num = rate_.num;
    i.rate_den = rate_.den;
    i.width = encoded_width_;
    i.height = encoded_height_;
    i.pictures = pictures_;
    i.encoders = encoders_;
    i.written = written_;
    return i;
}

}  // namespace tormel
