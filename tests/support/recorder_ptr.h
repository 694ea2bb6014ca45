// A recorder of the recorder interface owned by a test, so that a failing
// assertion does not leave it open (header only).
#ifndef TORMEL_TESTS_RECORDER_PTR_H
#define TORMEL_TESTS_RECORDER_PTR_H

#include <memory>

#include "tormel/recorder.h"

namespace tormel_test {

struct RecorderFree {
    void operator()(tormel_recorder *R) const { tormel_free(R); }
};

// Freed, and so finished if still open, however the test ends.
using RecorderPtr = std::unique_ptr<tormel_recorder, RecorderFree>;

// The place tormel_open and tormel_open_fps write the recorder to, handed
// to Owner at the end of the expression: tormel_open(Into(r), ...). Owner
// then holds what the open left there (NULL after a failure); a recorder it
// held before is freed then.
class Into {
public:
    explicit Into(RecorderPtr &Owner) : owner_(Owner) {}
    ~Into() { owner_.reset(placed_); }
    Into(const Into &) = delete;
    Into &operator=(const Into &) = delete;
    operator tormel_recorder **() { return &placed_; }

private:
    RecorderPtr &owner_;
    tormel_recorder *placed_ = nullptr;
};

}  // namespace tormel_test

#endif
