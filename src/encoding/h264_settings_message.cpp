#include "h264_settings_message.h"

#include <cstring>
#include <vector>

namespace tormel {

namespace {

const int NalSei = 6;
const int SeiUserDataUnregistered = 5;

// Where the start code at or after From begins (Size when none); the unit
// then starts at *Payload.
size_t FindStartCode(const uint8_t *Data, size_t Size, size_t From, size_t *Payload) {
    for (size_t i = From; i + 3 <= Size; ++i) {
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1) {
            // A four-byte start code counts its leading zero as part of it.
            const size_t start = i > From && Data[i - 1] == 0 ? i - 1 : i;
            *Payload = i + 3;
            return start;
        }
    }
    *Payload = Size;
    return Size;
}

// True when the unit Unit[0 .. Size) is an SEI whose first message is user
// data unregistered (its type coded as bytes of 255 plus a last byte).
bool IsSettingsMessage(const uint8_t *Unit, size_t Size) {
    if (Size < 2 || (Unit[0] & 0x1f) != NalSei) return false;
    int type = 0;
    size_t i = 1;
    while (i < Size && Unit[i] == 0xff) {
        type += 255;
        ++i;
    }
    return i < Size && type + Unit[i] == SeiUserDataUnregistered;
}

}  // namespace

int DropSettingsMessages(AVPacket *Packet) {
    const uint8_t *data = Packet->data;
    const size_t size = Packet->size > 0 ? static_cast<size_t>(Packet->size) : 0;
    // The spans to drop: each settings unit with its start code.
    std::vector<std::pair<size_t, size_t>> drop;
    size_t payload = 0;
    size_t start = FindStartCode(data, size, 0, &payload);
    while (start < size) {
        size_t next_payload = 0;
        const size_t next = FindStartCode(data, size, payload, &next_payload);
        if (IsSettingsMessage(data + payload, next - payload)) drop.emplace_back(start, next);
        start = next;
        payload = next_payload;
    }
    if (drop.empty()) return 0;
    const int writable = av_packet_make_writable(Packet);
    if (writable < 0) return writable;
    uint8_t *out = Packet->data;
    size_t kept = 0, from = 0;
    for (const auto &span : drop) {
        std::memmove(out + kept, out + from, span.first - from);
        kept += span.first - from;
        from = span.second;
    }
    std::memmove(out + kept, out + from, size - from);
    kept += size - from;
    av_shrink_packet(Packet, static_cast<int>(kept));
    return static_cast<int>(drop.size());
}

}  // namespace tormel
