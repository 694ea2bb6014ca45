// A sink that keeps no byte but answers seeks as a file would: the muxer of
// a segment's recording writes its header and end there, so that it makes
// every decision it makes for a file (time base, timing checks) while the
// packets go to the segment file instead.
#ifndef TORMEL_DISCARD_SINK_H
#define TORMEL_DISCARD_SINK_H

#include <cstdint>

#include "tormel/recorder.h"

namespace tormel {

class DiscardSink {
public:
    // The callbacks over this object; it must outlive their use.
    tormel_sink Sink();

private:
    static int Write(void *User, const uint8_t *Data, size_t Size);
    static int64_t Seek(void *User, int64_t Offset, int Whence);

    int64_t position_ = 0, size_ = 0;
};

}  // namespace tormel

#endif
