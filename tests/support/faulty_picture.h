// A host picture whose operations fail as a test asks (header only).
#ifndef TORMEL_TESTS_FAULTY_PICTURE_H
#define TORMEL_TESTS_FAULTY_PICTURE_H

#include <cstdint>
#include <memory>

#include "simulated_host.h"
#include "tormel.h"
#include "tormel/bitmap.hpp"

namespace tormel_test {

// What the host gets wrong.
enum class HostFault {
    None,
    SetPixelFormat,  // refuses the pixel format
    EveryRow,        // has no scan line at all
    FirstRow,        // has no first scan line
    LastRow,         // has no last scan line
    WrongSize,       // reports a width 2 pixels larger than the recording's
};

struct FaultyPicture {
    tormel::Bitmap bitmap;
    HostFault fault = HostFault::None;
    std::unique_ptr<SimulatedHost> host = nullptr;  // made by view()

    // The host view of the picture, with the fault; it points at this
    // object, which must stay where it is while the view is used.
    TBitmap view() {
        host = std::make_unique<SimulatedHost>(bitmap.width(), bitmap.height(), [this](int32_t Y) {
            return fault == HostFault::EveryRow ? nullptr : bitmap.row(Y);
        });
        host->RefusePixelFormat(fault == HostFault::SetPixelFormat);
        if (fault == HostFault::WrongSize) host->ReportSize(bitmap.width() + 2, bitmap.height());
        if (fault == HostFault::FirstRow) host->FailRow(0);
        if (fault == HostFault::LastRow) host->FailRow(bitmap.height() - 1);
        return host->View();
    }
};

}  // namespace tormel_test

#endif
