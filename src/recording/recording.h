// One recording: the file, its encoder, the pictures and their converter,
// from the open to the finished file.
#ifndef TORMEL_RECORDING_H
#define TORMEL_RECORDING_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert.h"
#include "deep_rows.h"
#include "discard_sink.h"
#include "encoder.h"
#include "failure.h"
#include "ffmpeg_ptr.h"
#include "local_output.h"
#include "recorder_options.h"
#include "segment_file.h"
#include "segment_recording.h"
#include "sink_io.h"
#include "sound_track.h"
#include "tormel.h"
#include "tormel/recorder.h"

namespace tormel {

class SegmentSet;

// What an open asks for.
struct RecorderRequest {
    std::string path;              // UTF-8 path of a local file; empty with a sink
    tormel_sink sink = {};         // where the bytes go instead of a file, when sink.write is set
    int32_t width = 0, height = 0;  // the pictures handed over: positive
    AVRational rate = {0, 0};      // the exact rate; {0, 0}: fps is used
    double fps = 0;                // positive, finite; made a fraction within 1e-6
    const char *options = nullptr;  // "key=value:..." (see tormel/recorder.h)
    bool keep_failed_file = false;  // a failed open leaves a created file as far as it was written
    bool exports_defaults = false;  // the five exports' fixed settings, not the recorder interface's defaults
    // A segment of the recording path names: its packets go to the segment
    // file instead, and no file is made at path.
    const SegmentTarget *segment = nullptr;
    // The join: the packets come from these segments instead of an encoder.
    SegmentSet *join = nullptr;
};

// Everything one recording holds. Not copyable; one thread at a time.
// Every failure is thrown as a Failure; a failure that ends the recording
// (a step of recording or finishing) leaves it closed, with the pictures
// accepted before in the finished file.
class Recorder {
public:
    // Opens the file and writes its header. Throws Failure; nothing is left
    // open then, and a file it created is removed unless
    // keep_failed_file.
    static std::unique_ptr<Recorder> Open(const RecorderRequest &Request);

    // Throws Failure (TORMEL_E_ARGUMENT) when the size or the rate of
    // Request cannot be recorded at all; Open checks the same first.
    static void CheckRequest(const RecorderRequest &Request);

    // Checks what Options (see tormel_check_options) give for a file at
    // Path without creating it: the container, the encoder, every option's
    // name and value, the tags. Throws Failure as Open would for them.
    static void CheckOptions(const std::string &Path, const char *Options);

    // Finishes a recording still open, ignoring the result.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Records a picture from memory (see tormel_write). Returns
    // AVERROR(EAGAIN), or AVERROR_EOF when the encoder reported its end.
    // Format is the host's value as it came (any int; checked here).
    int WriteRows(const uint8_t *Top, ptrdiff_t Stride, int Format, int32_t Width, int32_t Height,
                  int64_t Frame);

    // Records the host's picture (see FFAddFrame); the same results.
    int WriteHost(TBitmap *Bitmap, int64_t Frame);

    // Records samples of a sound track from the host (see
    // tormel_write_audio); Format is the host's value as it came.
    void WriteAudio(const void *Samples, int64_t Count, int Format, int32_t Rate, int32_t Channels);

    // Drains the encoder, writes the trailer and releases everything.
    // Throws Failure when the drain or the trailer failed; the recording is
    // closed either way. When already closed: does nothing after a finish,
    // throws Failure (TORMEL_E_CLOSED) after a failure closed it.
    void Finish();

    bool open() const { return open_; }
    tormel_info info() const;
    const std::string &notes() const { return notes_; }

    // For the tests: the encoder's settings and the output (null once closed).
    const AVCodecContext *codec_context() const { return encoder_ ? encoder_->Context() : nullptr; }
    AVFormatContext *format_context() const { return output_.get(); }

private:
    Recorder() = default;
    void OpenSteps(const RecorderRequest &Request);
    void OpenContainer(const RecorderOptions &Options);
    const AVCodec *ChooseEncoder(const RecorderOptions &Options);
    CodecContextPtr NewStream(const AVCodec *Codec);
    void SetRate(const RecorderRequest &Request, const RecorderOptions &Options, AVCodecContext *Ctx);
    void CheckPictureSize(const RecorderOptions &Options) const;
    void ChooseCodedSize(const RecorderOptions &Options, AVCodecContext *Ctx);
    void CheckOutput(const AVCodecContext *Configured);
    void OpenEncoders(const RecorderOptions &Options, const AVCodecContext *Configured);
    void AllocatePictures(const RecorderOptions &Options);
    void OpenSoundTrack(const RecorderOptions &Options);
    void WriteHeader();
    void AddNote(const std::string &Note);
    int WritePendingPackets();
    int WriteSoundTrack(bool End);  // the sound track's packets up to the pictures' end
    std::string WriteProblem(int Status) const;  // why writing failed, after WritePendingPackets
    std::string Target() const;  // the output in messages: "'out.mp4'", "the sink"
    void CheckNumber(int64_t &Frame) const;  // resolves TORMEL_NEXT_FRAME
    void CheckSize(int64_t Width, int64_t Height) const;
    void CheckTime(int64_t Frame) const;
    void PreparePicture();
    // The converter from the host's pictures in From to the encoder's, at the
    // sizes the padding leaves.
    PictureConverterPtr NewConverter(enum AVPixelFormat From) const;
    bool PadsSource() const;  // padded by repeating the host's own edge pixels before the conversion
    void PadPicture();  // the columns and rows beyond a scaled content, as its edges
    // The host's rows copied to the coded size, the last column and row
    // repeated; Stride becomes the copy's.
    const uint8_t *PaddedRows(const uint8_t *Top, ptrdiff_t &Stride, int Bytes);
    void UseConverterFor(enum AVPixelFormat From);
    int SendPicture(int64_t Frame);
    [[noreturn]] void Close(const Failure &Why);
    void Release();

    std::string path_;
    int32_t width_ = 0, height_ = 0;  // pictures handed over
    int32_t content_width_ = 0, content_height_ = 0;  // what they are converted to, before any padding
    AVRational time_base_ = {0, 0};   // the host's unit of time (time_base=); {0, 0}: numbers are pictures
    int64_t picture_units_ = 1;       // units of the encoder's time base one picture lasts at the rate
    std::vector<uint8_t> padded_rows_;  // the host's picture at the coded size (PaddedRows)
    bool open_ = false;
    bool header_written_ = false;
    bool created_ = false;            // the open created the file
    std::string closed_because_;      // why an earlier failure closed it
    bool closed_by_failure_ = false;  // a step failed and closed it (Close)
    int64_t last_frame_ = INT64_MIN;  // number of the last picture taken
    int64_t number_shift_ = 0;        // taken from every number (FrameNumberShift), set at the first picture
    int64_t pictures_ = 0;
    std::vector<int64_t> times_;      // of the latest pictures taken, as sent (kPictureTimesKept)
    int64_t written_ = 0;             // packets of pictures handed to the muxer

    std::unique_ptr<SinkIo> sink_;      // the host's sink, in place of a file; released after output_
    bool to_sink_ = false;              // the recording writes to a sink (kept after the release)
    OutputContextPtr output_;           // owns the stream and the file
    AVStream *stream_ = nullptr;        // inside output_
    std::unique_ptr<Encoder> encoder_;
    std::unique_ptr<SoundTrack> sound_;  // null: no sound track; released before output_
    FramePtr picture_;                  // in the encoder's format and size
    BufferPoolPtr picture_pool_;        // new storage for picture_ while the encoder holds it
    PacketPtr packet_;
    PictureConverterPtr converter_;
    enum AVPixelFormat converter_format_ = AV_PIX_FMT_BGR24;  // what converter_ reads
    FloatRows float_rows_;              // float pictures scaled into integers
    ConvertedColours colours_;          // what every converter of the recording writes
    // A segment's recording: the muxer writes into discard_, the packets go
    // to segment_file_.
    SegmentTarget segment_;
    std::string options_text_;          // as the host gave them, for the segment's header
    DiscardSink discard_;
    std::unique_ptr<SegmentFileWriter> segment_file_;
    SegmentSet *join_ = nullptr;        // the join's segments, in place of an encoder
    bool write_failed_ = false;         // set by WritePendingPackets when the file refused a packet
    OpenFailure open_failure_;          // the first file the muxer could not create (output_'s opaque)

    // What was chosen, kept for info() after the release.
    std::string container_, encoder_name_, pixel_format_;
    std::string notes_;  // what was chosen and why, a line each (tormel_get_notes)
    AVRational rate_ = {0, 1};
    int32_t encoded_width_ = 0, encoded_height_ = 0;
    int encoders_ = 1;
};

}  // namespace tormel

#endif
