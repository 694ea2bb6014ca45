// A host picture whose operations fail as a test asks (header only).
#ifndef TORMEL_TESTS_FAULTY_PICTURE_H
#define TORMEL_TESTS_FAULTY_PICTURE_H

#include <cstdint>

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

    // The host view of the picture; it points at this object, which must
    // stay where it is while the view is used.
    TBitmap view() {
        TBitmap b;
        b.Self = this;
        b.SetPixelFormat = [](void *Self, int32_t Bits) {
            auto *p = static_cast<FaultyPicture *>(Self);
            return p->fault != HostFault::SetPixelFormat && p->bitmap.setPixelFormat(Bits);
        };
        b.Height = [](void *Self) { return static_cast<FaultyPicture *>(Self)->bitmap.height(); };
        b.Width = [](void *Self) {
            auto *p = static_cast<FaultyPicture *>(Self);
            return p->bitmap.width() + (p->fault == HostFault::WrongSize ? 2 : 0);
        };
        b.ScanLine = [](void *Self, int32_t Row) -> const uint8_t * {
            auto *p = static_cast<FaultyPicture *>(Self);
            if (p->fault == HostFault::EveryRow) return nullptr;
            if (p->fault == HostFault::FirstRow && Row == 0) return nullptr;
            if (p->fault == HostFault::LastRow && Row == p->bitmap.height() - 1) return nullptr;
            return p->bitmap.row(Row);
        };
        return b;
    }
};

}  // namespace tormel_test

#endif
