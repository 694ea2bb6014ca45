// Reading back the index of a finished MP4 or MOV file.
#ifndef TORMEL_INDEX_CHECK_H
#define TORMEL_INDEX_CHECK_H

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace tormel {

// MP4, MOV and their kin find every sample through the index written at the
// end, and FFmpeg's muxer drops parts of it without a word when an
// allocation fails while it writes them (av_write_trailer returns 0, the
// file does not open). So for these containers the finished local file
// Url (as the output was opened) is opened again: its streams must be
// Format's, the first with the same codec, size, decoder settings present
// and Samples samples listed (fragmented files, whose samples lie in the
// fragments, are not counted).
//
// Returns 0 when the index matches or Format is another container,
// AVERROR_INVALIDDATA when the file does not open or lists another number
// of samples, AVERROR(ENOMEM) when the reading ran out of memory.
int CheckWrittenIndex(const AVFormatContext *Format, const char *Url, int64_t Samples);

}  // namespace tormel

#endif
