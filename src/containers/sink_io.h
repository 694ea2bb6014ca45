// The bytes of a recording handed to the host's callbacks (tormel_sink)
// through an AVIOContext of the recording's own.
#ifndef TORMEL_SINK_IO_H
#define TORMEL_SINK_IO_H

#include <cstdint>
#include <memory>
#include <string>

#include "tormel/recorder.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace tormel {

// Releases an AVIOContext made by avio_alloc_context: its buffer and the
// context. (avio_closep is for the contexts avio_open2 makes; it would take
// the opaque pointer for a connection of its own.)
struct SinkContextDeleter {
    void operator()(AVIOContext *p) const;
};

// One sink for one recording. The callbacks are called only through the
// context, on the thread using it. Once a callback failed, neither is called
// again: every later write and seek fails with the first failure, so the
// muxer stops, and the host's sink gets nothing after the failure.
class SinkIo {
public:
    explicit SinkIo(const tormel_sink &Sink) : sink_(Sink) {}
    SinkIo(const SinkIo &) = delete;
    SinkIo &operator=(const SinkIo &) = delete;

    // Makes the context. False when out of memory.
    bool Open();
    // The context the muxer writes to (its pb); owned here, null before Open.
    AVIOContext *context() const { return io_.get(); }
    // Hands over what the context still buffers. Returns 0, or the negative
    // AVERROR of the failure that stopped the sink.
    int Flush();

    bool seekable() const { return sink_.seek != nullptr; }
    // The first failure of a callback, as a negative AVERROR; 0 when none.
    int failure() const { return failure_; }
    // That failure in words: "the sink's write callback failed: Broken pipe".
    std::string FailureText() const;
    // Bytes the write callback took.
    int64_t bytes() const { return bytes_; }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61 || (defined(FF_API_AVIO_WRITE_NONCONST) && !FF_API_AVIO_WRITE_NONCONST)
    using WriteBuffer = const uint8_t *;
#else
    using WriteBuffer = uint8_t *;
#endif
    static int Write(void *Opaque, WriteBuffer Data, int Size);
    static int64_t Seek(void *Opaque, int64_t Offset, int Whence);
    int Failed(int Status, const char *Call);

    tormel_sink sink_;
    int failure_ = 0;
    const char *failed_call_ = "";
    int64_t bytes_ = 0;
    std::unique_ptr<AVIOContext, SinkContextDeleter> io_;
};

}  // namespace tormel

#endif
