/*
 * Counts bytes and tracks a position while dropping the data, so that writes and seeks get the
 * answers a file would give. Both callbacks find their object through the user pointer that Sink
 * sets.
 */
#include "discard_sink.h"

#include <cerrno>
#include <cstdio>

namespace tormel {

tormel_sink DiscardSink::Sink() {
    tormel_sink s = {};
    s.write = &DiscardSink::Write;
    s.seek = &DiscardSink::Seek;
    s.user = this;
    return s;
}

int DiscardSink::Write(void *User, const uint8_t *, size_t Size) {
    DiscardSink &d = *static_cast<DiscardSink *>(User);
    d.position_ += static_cast<int64_t>(Size);
    // The size grows only past the old end: 8 bytes written at 4 in a sink of 100 leave it at 100.
    if (d.position_ > d.size_) d.size_ = d.position_;
    return 0;
}

int64_t DiscardSink::Seek(void *User, int64_t Offset, int Whence) {
    DiscardSink &d = *static_cast<DiscardSink *>(User);
    int64_t base = 0;
    if (Whence == SEEK_CUR) base = d.position_;
    else if (Whence == SEEK_END) base = d.size_;
    else if (Whence != SEEK_SET) return -EINVAL;
    int64_t at = 0;
    if (__builtin_add_overflow(base, Offset, &at) || at < 0) return -EINVAL;
    d.position_ = at;
    return at;
}

}  // namespace tormel
