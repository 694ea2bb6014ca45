#include "stream_headers.h"

#include <cstddef>
#include <cstdint>

namespace tormel {

namespace {

const int SequenceParameterSet = 7;
const int PictureParameterSet = 8;

// The NAL unit types of Annex B data: bit 1 for each type found. 0 when the
// data does not start with a start code.
unsigned AnnexBTypes(const uint8_t *Data, size_t Size) {
    size_t zeros = 0;
    while (zeros < Size && Data[zeros] == 0) ++zeros;
    if (zeros < 2 || zeros == Size || Data[zeros] != 1) return 0;
    unsigned found = 0;
    for (size_t i = 0; i + 3 < Size; ++i)
        if (Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 1) {
            found |= 1u << (Data[i + 3] & 0x1f);
            i += 2;
        }
    return found;
}

}  // namespace

bool StreamHeadersComplete(const AVCodecContext *Encoder) {
    if (Encoder->codec_id != AV_CODEC_ID_H264 || !(Encoder->flags & AV_CODEC_FLAG_GLOBAL_HEADER)) return true;
    const uint8_t *data = Encoder->extradata;
    const size_t size = data && Encoder->extradata_size > 0 ? static_cast<size_t>(Encoder->extradata_size) : 0;
    // The ISO form (avcC) counts its parameter sets in its header.
    if (size >= 7 && data[0] == 1) return (data[5] & 0x1f) > 0;
    const unsigned types = AnnexBTypes(data, size);
    return (types & (1u << SequenceParameterSet)) && (types & (1u << PictureParameterSet));
}

}  // namespace tormel
