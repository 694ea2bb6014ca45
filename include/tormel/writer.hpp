/// \file
/// tormel/writer.hpp - the recorder interface for C++: a video file as an
/// object that throws tormel::Error with the library's reason.
///
///     tormel::Writer video("out.mp4", 640, 480, {30, 1}, "crf=20");
///     video.write(pixels, 640 * 3, TORMEL_RGB24);   // frame numbers 0, 1, ...
///     video.finish();                               // or let the destructor do it
///
/// Pictures of 16 bits a component (uint16_t, the host's byte order) or of
/// floats in [0, 1], kept at the depth the encoder has when the open names
/// their layout:
///
///     tormel::Writer scan("scan.mkv", 640, 480, {30, 1}, "codec=ffv1:layout=gray16");
///     scan.write(levels, 640 * 2, TORMEL_GRAY16);   // gray16le in the file, every bit kept
///
/// Or into memory, a pipe or any stream, the container named:
///
///     std::ostringstream bytes;
///     tormel::Writer clip(bytes, true, 640, 480, {30, 1}, "format=mp4");
///
/// Header only, over tormel/recorder.h; link with -ltormel. Threading as the
/// recorder: one Writer per thread at a time, distinct Writers at once.
#ifndef TORMEL_WRITER_HPP
#define TORMEL_WRITER_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "recorder.h"

namespace tormel {

/// A failed call: what() is the library's reason, code() its TORMEL_E_ code.
class Error : public std::runtime_error {
public:
    /// \param Code the TORMEL_E_ code. \param Message the reason.
    Error(int Code, const std::string &Message) : std::runtime_error(Message), code_(Code) {}
    /// \return the TORMEL_E_ code of the failure.
    int code() const noexcept { return code_; }

private:
    int code_;
};

/// An exact rate in pictures per second.
struct Rate {
    int32_t num = 0;  ///< pictures
    int32_t den = 1;  ///< per this many seconds
};

/// The options text of tormel_open built from keys and values, each value
/// escaped so that it arrives as given (':', '\\', quotes, whitespace at
/// either end):
///
///     tormel::OptionText options;
///     options.set("crf", "20").set("title", "Holidays: day 1").set("creation_time", "now");
///     tormel::Writer video("out.mkv", 640, 480, {30, 1}, options.text());
///
/// A sound track is an option too: options.set("audio", "music.mp3").
class OptionText {
public:
    /// Adds KEY=VALUE. Throws Error (TORMEL_E_OPTION) for a key that is
    /// empty or holds '=', ':' or '\\', or a value that holds a NUL.
    /// \param Key the option's name. \param Value its value, as it is.
    /// \return this object, for the next set.
    OptionText &set(const std::string &Key, const std::string &Value) {
        if (Key.empty() || Key.find_first_of("=:\\") != std::string::npos || Key.find('\0') != std::string::npos)
            throw Error(TORMEL_E_OPTION,
                        "option name '" + Key + "' is not usable: a non-empty name without '=', ':' or '\\'");
        if (Value.find('\0') != std::string::npos)
            throw Error(TORMEL_E_OPTION, "option '" + Key + "': the value holds a NUL character");
        if (!text_.empty()) text_ += ':';
        text_ += Key + '=';
        const size_t first = Value.find_first_not_of(" \t\r\n");
        const size_t last = Value.find_last_not_of(" \t\r\n");
        for (size_t i = 0; i < Value.size(); ++i) {
            const char c = Value[i];
            // FFmpeg's tokeniser ends a value at ':', reads '\\' and quotes, and
            // drops the whitespace at either end; a backslash keeps each.
            if (c == ':' || c == '\\' || c == '\'' || first == std::string::npos || i < first || i > last)
                text_ += '\\';
            text_ += c;
        }
        return *this;
    }

    /// \return the text for tormel_open and the Writer; "" when nothing was set.
    const std::string &text() const noexcept { return text_; }

private:
    std::string text_;
};

/// A std::ostream as a tormel_sink: its bytes written there, seeking with
/// seekp when Seekable. The stream must live as long as the recording.
class StreamSink {
public:
    /// \param Out the stream the bytes go to. \param Seekable whether the
    /// sink may seek in it (seekp).
    StreamSink(std::ostream &Out, bool Seekable) : out_(Out), seekable_(Seekable) {}
    StreamSink(const StreamSink &) = delete;
    StreamSink &operator=(const StreamSink &) = delete;

    /// \return the sink for tormel_open_sink; its user data is this object.
    tormel_sink sink() {
        tormel_sink s = {};
        s.write = Write;
        s.seek = seekable_ ? Seek : nullptr;
        s.user = this;
        return s;
    }

private:
    static int Write(void *User, const uint8_t *Data, size_t Size) {
        std::ostream &out = static_cast<StreamSink *>(User)->out_;
        out.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
        return out ? 0 : -EIO;
    }
    static int64_t Seek(void *User, int64_t Offset, int Whence) {
        std::ostream &out = static_cast<StreamSink *>(User)->out_;
        const std::ios_base::seekdir from = Whence == SEEK_SET   ? std::ios_base::beg
                                            : Whence == SEEK_CUR ? std::ios_base::cur
                                                                 : std::ios_base::end;
        out.seekp(static_cast<std::streamoff>(Offset), from);
        const std::streamoff place = out ? static_cast<std::streamoff>(out.tellp()) : -1;
        return place < 0 ? -ESPIPE : static_cast<int64_t>(place);
    }

    std::ostream &out_;
    bool seekable_;
};

/// One recording: a video file, or a stream of its bytes, being written.
class Writer {
public:
    /// Opens the file (see tormel_open and its options). Throws Error.
    /// \param Path the file's UTF-8 name. \param Width,Height the pictures' size.
    /// \param PicturesPerSecond the exact rate. \param Options as for tormel_open.
    Writer(const std::string &Path, int32_t Width, int32_t Height, Rate PicturesPerSecond,
           const std::string &Options = "")
        : width_(Width), height_(Height) {
        Check(tormel_open(&recorder_, Path.c_str(), Width, Height, PicturesPerSecond.num, PicturesPerSecond.den,
                          Options.c_str()));
    }
    /// The same with a rate fitted as a number (see tormel_open_fps).
    /// \param Path,Width,Height,Options as above. \param PicturesPerSecond the rate.
    Writer(const std::string &Path, int32_t Width, int32_t Height, double PicturesPerSecond,
           const std::string &Options = "")
        : width_(Width), height_(Height) {
        Check(tormel_open_fps(&recorder_, Path.c_str(), Width, Height, PicturesPerSecond, Options.c_str()));
    }

    /// Opens a recording whose bytes go to Sink (see tormel_open_sink):
    /// Options must name the container (format=NAME). Sink's user data must
    /// live until finish() or the destructor. Throws Error.
    /// \param Sink where the bytes go. \param Width,Height the pictures' size.
    /// \param PicturesPerSecond the exact rate. \param Options as for tormel_open_sink.
    Writer(const tormel_sink &Sink, int32_t Width, int32_t Height, Rate PicturesPerSecond,
           const std::string &Options)
        : width_(Width), height_(Height) {
        Check(tormel_open_sink(&recorder_, &Sink, Width, Height, PicturesPerSecond.num, PicturesPerSecond.den,
                               Options.c_str()));
    }
    /// The same with a rate fitted as a number (see tormel_open_sink_fps).
    /// \param Sink,Width,Height,Options as above. \param PicturesPerSecond the rate.
    Writer(const tormel_sink &Sink, int32_t Width, int32_t Height, double PicturesPerSecond,
           const std::string &Options)
        : width_(Width), height_(Height) {
        Check(tormel_open_sink_fps(&recorder_, &Sink, Width, Height, PicturesPerSecond, Options.c_str()));
    }

    /// Opens a recording written into Out (a std::ostringstream, a
    /// std::ofstream, std::cout), through seekp when Seekable; without it a
    /// sink without seek's rules hold (see tormel_open_sink). Out must live
    /// until finish() or the destructor; a failure of Out fails the write
    /// with TORMEL_E_IO. Throws Error.
    /// \param Out the stream. \param Seekable whether seekp may move in it.
    /// \param Width,Height the pictures' size. \param PicturesPerSecond a Rate
    /// or a number. \param Options as for tormel_open_sink.
    template <typename R>
    Writer(std::ostream &Out, bool Seekable, int32_t Width, int32_t Height, R PicturesPerSecond,
           const std::string &Options)
        : Writer(Opening(new StreamSink(Out, Seekable)), Width, Height, PicturesPerSecond, Options) {}

    /// Finishes the file if finish() was not called; a failure then is lost.
    ~Writer() { tormel_free(recorder_); }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    /// Takes Other's recording; Other is left without one.
    /// \param Other the Writer given up.
    Writer(Writer &&Other) noexcept
        : recorder_(std::exchange(Other.recorder_, nullptr)),
          width_(Other.width_),
          height_(Other.height_),
          stream_(std::move(Other.stream_)) {}
    /// Finishes this Writer's recording, then takes Other's.
    /// \param Other the Writer given up. \return this Writer.
    Writer &operator=(Writer &&Other) noexcept {
        if (this != &Other) {
            tormel_free(recorder_);  // before its stream goes
            recorder_ = std::exchange(Other.recorder_, nullptr);
            stream_ = std::move(Other.stream_);
            width_ = Other.width_;
            height_ = Other.height_;
        }
        return *this;
    }

    /// Records one picture of the recording's size (see tormel_write) in any
    /// layout of tormel_pixel_format (Stride in bytes); the
    /// next frame number unless one is given (with the option time_base,
    /// Frame is the picture's time in that unit). Throws Error; after an error
    /// other than TORMEL_E_PICTURE and TORMEL_E_ARGUMENT the file is finished
    /// and the Writer closed.
    /// \param Pixels,Stride,Format,Frame as for tormel_write.
    void write(const void *Pixels, std::ptrdiff_t Stride, tormel_pixel_format Format,
               int64_t Frame = TORMEL_NEXT_FRAME) {
        Check(tormel_write(recorder_, Pixels, Stride, Format, width_, height_, Frame));
    }

    /// As write, with the picture's size given, so that a picture of another
    /// size is refused with both sizes named.
    /// \param Pixels,Stride,Format,Width,Height,Frame as for tormel_write.
    void write(const void *Pixels, std::ptrdiff_t Stride, tormel_pixel_format Format, int32_t Width,
               int32_t Height, int64_t Frame = TORMEL_NEXT_FRAME) {
        Check(tormel_write(recorder_, Pixels, Stride, Format, Width, Height, Frame));
    }

    /// Records Count interleaved samples per channel of the sound track, for
    /// a recording opened with audio_rate= (see tormel_write_audio). Throws
    /// Error; after an error other than TORMEL_E_ARGUMENT the file is
    /// finished and the Writer closed.
    /// \param Samples,Count,SampleRate,Channels as for tormel_write_audio.
    void writeAudio(const int16_t *Samples, int64_t Count, int32_t SampleRate, int32_t Channels) {
        Check(tormel_write_audio(recorder_, Samples, Count, TORMEL_SAMPLES_S16, SampleRate, Channels));
    }
    /// The same for 32-bit floats (-1 to 1).
    /// \param Samples,Count,SampleRate,Channels as for tormel_write_audio.
    void writeAudio(const float *Samples, int64_t Count, int32_t SampleRate, int32_t Channels) {
        Check(tormel_write_audio(recorder_, Samples, Count, TORMEL_SAMPLES_F32, SampleRate, Channels));
    }

    /// Finishes the file and reports a failure of the drain or the trailer.
    void finish() { Check(tormel_finish(recorder_)); }

    /// \return what the recording chose: container, encoder, rate, size,
    /// pictures (see tormel_get_info).
    tormel_info info() const {
        tormel_info i = {};
        Check(tormel_get_info(recorder_, &i));
        return i;
    }

private:
    /// A stream's sink, owned by the Writer being made.
    struct Opening {
        explicit Opening(StreamSink *S) : stream(S) {}
        std::unique_ptr<StreamSink> stream;
    };
    template <typename R>
    Writer(Opening &&With, int32_t Width, int32_t Height, R PicturesPerSecond, const std::string &Options)
        : Writer(With.stream->sink(), Width, Height, PicturesPerSecond, Options) {
        stream_ = std::move(With.stream);
    }

    static void Check(int Result) {
        if (Result != TORMEL_OK) throw Error(Result, tormel_last_error());
    }

    tormel_recorder *recorder_ = nullptr;  // null after a move
    int32_t width_ = 0, height_ = 0;       // the pictures' size
    std::unique_ptr<StreamSink> stream_;   // the sink of a recording into a std::ostream
};

/// A picture's width and height.
struct Size {
    int32_t width = 0;  ///< width in pixels
    int32_t height = 0; ///< height in pixels
};

/// The encoded size that the option size=Width (Height 0) or
/// size=WidthxHeight gives for pictures of InWidth x InHeight (see
/// tormel_fit_size): Height 0 keeps their aspect, rounded to even. Throws
/// Error (TORMEL_E_ARGUMENT) for a size out of range.
/// \param InWidth,InHeight the pictures' size. \param Width,Height the size asked for.
/// \return the encoded size.
inline Size fitSize(int32_t InWidth, int32_t InHeight, int32_t Width, int32_t Height = 0) {
    Size s;
    if (tormel_fit_size(InWidth, InHeight, Width, Height, &s.width, &s.height) != TORMEL_OK)
        throw Error(tormel_last_error_code(), tormel_last_error());
    return s;
}

/// Where a picture of InWidth x InHeight lies when scaled into Width x
/// Height with its aspect kept, centred (see tormel_fit_area). Throws Error
/// (TORMEL_E_ARGUMENT) for a size that is not positive.
/// \param InWidth,InHeight the picture's size. \param Width,Height the size it is scaled into.
/// \return the rectangle it covers.
inline tormel_area fitArea(int32_t InWidth, int32_t InHeight, int32_t Width, int32_t Height) {
    tormel_area a = {};
    if (tormel_fit_area(InWidth, InHeight, Width, Height, &a) != TORMEL_OK)
        throw Error(tormel_last_error_code(), tormel_last_error());
    return a;
}

/// Receives one line of the recordings' log: its level (TORMEL_LOG_...) and
/// the line without its newline, borrowed for the call.
using LogSink = std::function<void(int Level, const char *Line)>;

/// Where the messages about the recordings of this interface go (see
/// tormel_set_log): each line at Level (TORMEL_LOG_...) or more severe to
/// Sink, called from whichever thread the message comes from, several at
/// once; an empty Sink writes the lines on standard error. Nothing is
/// printed until it is called. Sink is kept until the next call, which
/// releases it once no call of it is under way. Sink must not call setLog.
/// Throws Error (TORMEL_E_ARGUMENT) for a level out of range, with the
/// setting unchanged.
/// \param Level the least severe level passed on. \param Sink receives the lines.
inline void setLog(int Level, LogSink Sink = nullptr) {
    struct Kept {
        std::mutex lock;  // one change at a time
        std::unique_ptr<LogSink> sink;
        static void Call(void *User, int Level, const char *Line) { (*static_cast<LogSink *>(User))(Level, Line); }
    };
    static Kept kept;
    std::lock_guard<std::mutex> hold(kept.lock);
    std::unique_ptr<LogSink> sink(Sink ? new LogSink(std::move(Sink)) : nullptr);
    const int result = tormel_set_log(Level, sink ? Kept::Call : nullptr, sink.get());
    if (result != TORMEL_OK) throw Error(result, tormel_last_error());
    kept.sink = std::move(sink);  // the one before is called no more
}

/// The length of the sound track an audio file gives: samples / sampleRate
/// seconds.
struct SoundTrackLength {
    int64_t samples = 0;     ///< samples per channel
    int32_t sampleRate = 0;  ///< samples per second
};

/// The length of the sound track of an audio file (see tormel_audio_length).
/// Throws Error.
/// \param Path the file's name, UTF-8. \return its length.
inline SoundTrackLength audioLength(const std::string &Path) {
    SoundTrackLength length;
    if (tormel_audio_length(Path.c_str(), &length.samples, &length.sampleRate) != TORMEL_OK)
        throw Error(tormel_last_error_code(), tormel_last_error());
    return length;
}

}  // namespace tormel

#endif
