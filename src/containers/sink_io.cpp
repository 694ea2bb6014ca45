#include "sink_io.h"

#include <cerrno>
#include <cstdio>

#include "status_text.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace tormel {

namespace {

// Bytes the context gathers before it hands them over; a packet is handed
// over at its end in any case (the recording flushes every packet).
const int BufferSize = 64 * 1024;

// A callback's result as an AVERROR: a negative errno value as it is,
// anything else that is not success as EIO.
int AsStatus(int64_t Result) {
    if (Result < 0 && Result >= -4095) return static_cast<int>(Result);
    return AVERROR(EIO);
}

}  // namespace

void SinkContextDeleter::operator()(AVIOContext *p) const {
    if (!p) return;
    av_freep(&p->buffer);
    avio_context_free(&p);
}

bool SinkIo::Open() {
    unsigned char *buffer = static_cast<unsigned char *>(av_malloc(BufferSize));
    if (!buffer) return false;
    io_.reset(avio_alloc_context(buffer, BufferSize, 1, this, nullptr, Write, sink_.seek ? Seek : nullptr));
    if (!io_) {
        av_free(buffer);
        return false;
    }
    io_->seekable = sink_.seek ? AVIO_SEEKABLE_NORMAL : 0;
    return true;
}

int SinkIo::Flush() {
    if (!io_) return failure_;
    avio_flush(io_.get());
    if (failure_) return failure_;
    return io_->error < 0 ? io_->error : 0;
}

int SinkIo::Failed(int Status, const char *Call) {
    failure_ = Status;
    failed_call_ = Call;
    return Status;
}

int SinkIo::Write(void *Opaque, WriteBuffer Data, int Size) {
    SinkIo *self = static_cast<SinkIo *>(Opaque);
    if (self->failure_) return self->failure_;
    if (Size <= 0) return 0;
    const int result = self->sink_.write(self->sink_.user, Data, static_cast<size_t>(Size));
    if (result != 0) return self->Failed(AsStatus(result), "write");
    self->bytes_ += Size;
    return 0;
}

int64_t SinkIo::Seek(void *Opaque, int64_t Offset, int Whence) {
    SinkIo *self = static_cast<SinkIo *>(Opaque);
    if (self->failure_) return self->failure_;
    Whence &= ~AVSEEK_FORCE;
    // The size is asked for apart; libavformat then seeks to the end.
    if (Whence == AVSEEK_SIZE) return AVERROR(ENOSYS);
    if (Whence != SEEK_SET && Whence != SEEK_CUR && Whence != SEEK_END) return AVERROR(EINVAL);
    const int64_t place = self->sink_.seek(self->sink_.user, Offset, Whence);
    if (place < 0) return self->Failed(AsStatus(place), "seek");
    return place;
}

std::string SinkIo::FailureText() const {
    return std::string("the sink's ") + failed_call_ + " callback failed: " + StatusText(failure_);
}

}  // namespace tormel
