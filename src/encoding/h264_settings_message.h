// The message in which x264 writes its version and settings into the
// stream: an H.264 SEI "user data unregistered" at the start of the first
// picture each x264 instance encodes.
#ifndef TORMEL_H264_SETTINGS_MESSAGE_H
#define TORMEL_H264_SETTINGS_MESSAGE_H

extern "C" {
#include <libavcodec/packet.h>
}

namespace tormel {

// Removes from Packet (H.264 in start-code form) every SEI unit whose first
// message is user data unregistered, keeping every other unit byte for byte.
// Returns the number of units removed, or a negative AVERROR when the packet
// could not be made writable (it is then unchanged).
int DropSettingsMessages(AVPacket *Packet);

}  // namespace tormel

#endif
