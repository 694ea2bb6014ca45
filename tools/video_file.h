// The video file the command writes, through the library's tormel::Writer:
// what the command adds is the count of pictures, the reason kept for its
// messages, and a finish that a failed write has already done.
#ifndef TORMEL_CLI_VIDEO_FILE_H
#define TORMEL_CLI_VIDEO_FILE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stream_output.h"
#include "tormel/bitmap.hpp"
#include "tormel/writer.hpp"

namespace tormel_cli {

// One video file being written: pictures get the numbers 0, 1, 2, ... Every
// failing call keeps the library's reason (tormel::Error). The destructor
// finishes a file still open.
class VideoFile {
public:
    // Opens the file with the rate fitted as a number and Options (see
    // tormel_open), once. False when the library refused; nothing is then
    // left open.
    bool Open(const std::string &Path, int32_t Width, int32_t Height, double Rate, const std::string &Options);

    // Makes the next Open or OpenStream take the rate Num/Den exactly, in
    // place of the number it is given.
    void UseExactRate(int32_t Num, int32_t Den) { exact_ = tormel::Rate{Num, Den}; }

    // The same for a stream output (IsStreamOutput), written through a sink
    // (tormel_open_sink_fps); Options must name the container.
    bool OpenStream(const std::string &Path, int32_t Width, int32_t Height, double Rate,
                    const std::string &Options);

    // True after OpenStream: the output cannot be read back.
    bool streamed() const { return stream_ != nullptr; }
    // Bytes the stream output took (0 for a file).
    int64_t bytes() const { return stream_ ? stream_->bytes() : 0; }

    // Records the next picture, its rows read where they lie. False when it
    // was not recorded; the library has then finished the file with the
    // pictures before it, or Finish does.
    bool Add(const tormel::Bitmap &Picture);

    // Finishes the file: false when the drain or the trailer failed. After
    // a failed Add, and on every later call, true.
    bool Finish();

    // What the library chose: container, encoder, pixel format, rate, size.
    // Only after a successful Open; the strings live as long as this object.
    tormel_info info() const;

    int64_t pictures() const { return pictures_; }
    // Pictures the library has written to the file so far (tormel_info's
    // written): behind pictures() while the encoder holds some back.
    int64_t written() const { return info().written; }
    // The library's reason for the last failure.
    const std::string &reason() const { return reason_; }

private:
    bool Failed(const tormel::Error &E);

    std::unique_ptr<StreamOutput> stream_;  // the sink's descriptor; outlives writer_, declared after it
    std::optional<tormel::Writer> writer_;
    std::optional<tormel::Rate> exact_;  // UseExactRate
    bool finished_ = false;
    int64_t pictures_ = 0;
    std::string reason_;
};

}  // namespace tormel_cli

#endif
