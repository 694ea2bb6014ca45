// End markers and offset tables.
#include "image_ends.h"

#include <cstring>

namespace tormel_cli {

namespace {

// The top byte is widened before its shift, as a set high bit shifted by 24 would not fit an int.
// The caller makes sure that four bytes are there.
uint32_t Le32(const uint8_t *P) { return P[0] | P[1] << 8 | P[2] << 16 | static_cast<uint32_t>(P[3]) << 24; }

uint64_t Le64(const uint8_t *P) { return Le32(P) | static_cast<uint64_t>(Le32(P + 4)) << 32; }

std::string QoiMissing(const uint8_t *Data, size_t Size) {
    static const uint8_t End[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    // The size test comes first: it keeps the marker's address inside the data. The smallest file
    // accepted is 22 bytes, the 14-byte header and the marker.
    if (Size < 14 + sizeof End || std::memcmp(Data + Size - sizeof End, End, sizeof End) != 0)
        return "it ends before its end marker: the file is cut short";
    return "";
}

// Scan lines per chunk for each compression method of OpenEXR.
int LinesPerChunk(unsigned Compression) {
    static const int Lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    // 0 stands for a method the table does not know; ExrMissing then leaves the file to the
    // decoder.
    return Compression < sizeof Lines / sizeof Lines[0] ? Lines[Compression] : 0;
}

std::string ExrMissing(const uint8_t *Data, size_t Size) {
    const std::string cut = "its chunks reach past its end: the file is cut short";
    if (Size < 8 || Le32(Data) != 20000630) return "";
    const uint32_t flags = Le32(Data + 4);
    if (flags & (0x200 | 0x800 | 0x1000)) return "";  // tiles, deep data, several parts: not looked at
    size_t at = 8;
    int64_t yMin = 0, yMax = -1;
    int lines = 0;
    bool window = false, compression = false;
    for (;;) {  // attributes: name, type, size, value; an empty name ends them
        const void *nameEnd = std::memchr(Data + at, 0, Size - at);
        if (!nameEnd) return cut;
        const size_t nameLength = static_cast<const uint8_t *>(nameEnd) - (Data + at);
        const std::string name(reinterpret_cast<const char *>(Data + at), nameLength);
        at += nameLength + 1;
        if (name.empty()) break;
        const void *typeEnd = at < Size ? std::memchr(Data + at, 0, Size - at) : nullptr;
        if (!typeEnd) return cut;
        at = static_cast<const uint8_t *>(typeEnd) - Data + 1;
        if (Size - at < 4) return cut;
        const uint32_t length = Le32(Data + at);
        at += 4;
        // Compared with what is left, since adding a huge length to the position first could wrap
        // where size_t has 32 bits.
        if (Size - at < length) return cut;
        if (name == "dataWindow" && length == 16) {
            // The window is stored as xMin, yMin, xMax, yMax, four bytes each.
            yMin = static_cast<int32_t>(Le32(Data + at + 4));
            yMax = static_cast<int32_t>(Le32(Data + at + 12));
            window = true;
        } else if (name == "compression" && length == 1) {
            lines = LinesPerChunk(Data[at]);
            compression = true;
        }
        at += length;
        if (at >= Size) return cut;
    }
    if (!window || !compression || lines == 0 || yMax < yMin) return "";  // the decoder will refuse it
    const uint64_t chunks = static_cast<uint64_t>((yMax - yMin + 1 + lines - 1) / lines);
    // Once this holds, every table entry read below lies inside the data.
    if ((Size - at) / 8 < chunks) return cut;
    for (uint64_t i = 0; i < chunks; ++i) {
        const uint64_t offset = Le64(Data + at + i * 8);
        // A chunk opens with its line number and its data size, four bytes each; both must be
        // present before the size is read.
        if (offset > Size || Size - offset < 8) return cut;
        if (Size - offset - 8 < Le32(Data + offset + 4)) return cut;
    }
    return "";
}

}  // namespace

// Decode refuses the picture on any text returned here, so a doubtful case has to give an empty
// string.
std::string MissingData(AVCodecID Codec, const uint8_t *Data, size_t Size) {
    if (!Data) return "";
    if (Codec == AV_CODEC_ID_QOI) return QoiMissing(Data, Size);
    if (Codec == AV_CODEC_ID_EXR) return ExrMissing(Data, Size);
    return "";
}

}  // namespace tormel_cli
