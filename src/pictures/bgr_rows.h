// Rows of RGB24, RGBA and BGRA pixels reordered into BGR24, the layout
// libswscale converts fastest (and the same picture then gives the same
// bytes in every layout).
#ifndef TORMEL_BGR_ROWS_H
#define TORMEL_BGR_ROWS_H

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace tormel {

// Whether pictures of Format are reordered into BGR24 before conversion.
bool ReorderedToBgr(enum AVPixelFormat Format);

// Writes Width (> 0) pixels of Format (one for which ReorderedToBgr holds),
// read from From, as BGR24 at To, then the last pixel once more (libswscale's
// halved chroma reads the pixel after the last for odd widths). Reads exactly
// the row's Width pixels and writes exactly (Width + 1) * 3 bytes.
void ReorderRow(enum AVPixelFormat Format, const uint8_t *From, uint8_t *To, int Width);

}  // namespace tormel

#endif
