// A host picture for the tests: the host interface (TBitmap) over rows laid
// out as a test likes, with the faults a host can have (header only).
#ifndef TORMEL_TESTS_SIMULATED_HOST_H
#define TORMEL_TESTS_SIMULATED_HOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tormel.h"

namespace tormel_test {

// The host takes 24 bits per pixel only (as the library asks), notes every
// row asked for, in order, and gives no row outside the picture or for the
// failing row; the others are what Rows gives.
class SimulatedHost {
public:
    // Rows(Y) gives row Y's BGR24 bytes (or NULL, a row the host has not),
    // for 0 <= Y < Height.
    using RowSource = std::function<const uint8_t *(int32_t Y)>;

    SimulatedHost(int32_t Width, int32_t Height, RowSource Rows)
        : height_(Height), reported_width_(Width), reported_height_(Height), rows_(std::move(Rows)) {}
    // The views point at the host: it stays where it is.
    SimulatedHost(const SimulatedHost &) = delete;
    SimulatedHost &operator=(const SimulatedHost &) = delete;

    // The host interface over this object, valid while it lives.
    TBitmap View() {
        return TBitmap{this, SetPixelFormat, Height, Width, ScanLine};
    }

    // The faults, each kept until changed: SetPixelFormat fails; Width and
    // Height report another size; ScanLine gives NULL for row Y (-1: none).
    void RefusePixelFormat(bool Refuse = true) { refuse_ = Refuse; }
    void ReportSize(int32_t Width, int32_t Height) {
        reported_width_ = Width;
        reported_height_ = Height;
    }
    void FailRow(int32_t Y) { failing_ = Y; }

    // The rows ScanLine was asked for since the start or ClearAsked.
    const std::vector<int32_t> &Asked() const { return asked_; }
    void ClearAsked() { asked_.clear(); }

    // The operations called, in order, each once where it repeats in a row:
    // "format height width row".
    const std::string &Calls() const { return calls_; }

private:
    void Note(const char *Call) {
        const std::string call(Call);
        const size_t last = calls_.rfind(' ');
        if (calls_.compare(last == std::string::npos ? 0 : last + 1, std::string::npos, call) == 0) return;
        if (!calls_.empty()) calls_ += ' ';
        calls_ += call;
    }
    static bool SetPixelFormat(void *Self, int32_t Bits) {
        SimulatedHost *h = static_cast<SimulatedHost *>(Self);
        h->Note("format");
        return Bits == 24 && !h->refuse_;
    }
    static int32_t Height(void *Self) {
        SimulatedHost *h = static_cast<SimulatedHost *>(Self);
        h->Note("height");
        return h->reported_height_;
    }
    static int32_t Width(void *Self) {
        SimulatedHost *h = static_cast<SimulatedHost *>(Self);
        h->Note("width");
        return h->reported_width_;
    }
    static const uint8_t *ScanLine(void *Self, int32_t Y) {
        SimulatedHost *h = static_cast<SimulatedHost *>(Self);
        h->Note("row");
        h->asked_.push_back(Y);
        if (Y < 0 || Y >= h->height_ || Y == h->failing_) return nullptr;
        return h->rows_(Y);
    }

    int32_t height_;
    int32_t reported_width_, reported_height_;
    RowSource rows_;
    bool refuse_ = false;
    int32_t failing_ = -1;
    std::vector<int32_t> asked_;
    std::string calls_;
};

// The rows of a picture in memory: the top one at Top, each Stride bytes
// after the one above.
inline SimulatedHost::RowSource RowsAt(const uint8_t *Top, std::ptrdiff_t Stride) {
    return [Top, Stride](int32_t Y) { return Top + Stride * Y; };
}

}  // namespace tormel_test

#endif
