// tormel/writer.hpp - the recorder interface for C++: a video file as an
// object that throws tormel::Error with the library's reason.
//
//     tormel::Writer video("out.mp4", 640, 480, {30, 1}, "crf=20");
//     video.write(pixels, 640 * 3, TORMEL_RGB24);   // frame numbers 0, 1, ...
//     video.finish();                               // or let the destructor do it
//
// Header only, over tormel/recorder.h; link with -ltormel. Threading as the
// recorder: one Writer per thread at a time, distinct Writers at once.
#ifndef TORMEL_WRITER_HPP
#define TORMEL_WRITER_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "recorder.h"

namespace tormel {

// A failed call: what() is the library's reason, code() its TORMEL_E_ code.
class Error : public std::runtime_error {
public:
    Error(int Code, const std::string &Message) : std::runtime_error(Message), code_(Code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// An exact rate in pictures per second.
struct Rate {
    int32_t num = 0;
    int32_t den = 1;
};

class Writer {
public:
    // Opens the file (see tormel_open and its options). Throws Error.
    Writer(const std::string &Path, int32_t Width, int32_t Height, Rate PicturesPerSecond,
           const std::string &Options = "")
        : width_(Width), height_(Height) {
        Check(tormel_open(&recorder_, Path.c_str(), Width, Height, PicturesPerSecond.num, PicturesPerSecond.den,
                          Options.c_str()));
    }
    // The same with a rate fitted as a number (see tormel_open_fps).
    Writer(const std::string &Path, int32_t Width, int32_t Height, double PicturesPerSecond,
           const std::string &Options = "")
        : width_(Width), height_(Height) {
        Check(tormel_open_fps(&recorder_, Path.c_str(), Width, Height, PicturesPerSecond, Options.c_str()));
    }

    // Finishes the file if finish() was not called; a failure then is lost.
    ~Writer() { tormel_free(recorder_); }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    Writer(Writer &&Other) noexcept
        : recorder_(std::exchange(Other.recorder_, nullptr)), width_(Other.width_), height_(Other.height_) {}
    Writer &operator=(Writer &&Other) noexcept {
        if (this != &Other) {
            tormel_free(recorder_);
            recorder_ = std::exchange(Other.recorder_, nullptr);
            width_ = Other.width_;
            height_ = Other.height_;
        }
        return *this;
    }

    // Records one picture of the recording's size (see tormel_write); the
    // next frame number unless one is given. Throws Error; after an error
    // other than TORMEL_E_PICTURE and TORMEL_E_ARGUMENT the file is finished
    // and the Writer closed.
    void write(const void *Pixels, std::ptrdiff_t Stride, tormel_pixel_format Format,
               int64_t Frame = TORMEL_NEXT_FRAME) {
        Check(tormel_write(recorder_, Pixels, Stride, Format, width_, height_, Frame));
    }

    // As write, with the picture's size given, so that a picture of another
    // size is refused with both sizes named.
    void write(const void *Pixels, std::ptrdiff_t Stride, tormel_pixel_format Format, int32_t Width,
               int32_t Height, int64_t Frame = TORMEL_NEXT_FRAME) {
        Check(tormel_write(recorder_, Pixels, Stride, Format, Width, Height, Frame));
    }

    // Finishes the file and reports a failure of the drain or the trailer.
    void finish() { Check(tormel_finish(recorder_)); }

    // What the recording chose: container, encoder, rate, size, pictures.
    tormel_info info() const {
        tormel_info i = {};
        Check(tormel_get_info(recorder_, &i));
        return i;
    }

private:
    static void Check(int Result) {
        if (Result != TORMEL_OK) throw Error(Result, tormel_last_error());
    }

    tormel_recorder *recorder_ = nullptr;  // null after a move
    int32_t width_ = 0, height_ = 0;       // the pictures' size
};

}  // namespace tormel

#endif
