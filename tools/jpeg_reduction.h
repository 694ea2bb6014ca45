// Decoding JPEG photos at a reduced size: the mjpeg decoder's lowres option
// leaves out the finer DCT coefficients of each block, which costs a
// fraction of a whole decoding when the picture is to be shrunk anyway.
#ifndef TORMEL_CLI_JPEG_REDUCTION_H
#define TORMEL_CLI_JPEG_REDUCTION_H

#include <cstddef>
#include <cstdint>

namespace tormel_cli {

// The size of the JPEG image Data (Size bytes from its start) as stored,
// before any EXIF turn: the sides its first frame header (SOF) gives. False
// when the data holds no frame header before the first scan, or one that
// leaves its height to a later marker; Width and Height are then unchanged.
bool JpegStoredSize(const uint8_t *Data, size_t Size, int32_t &Width, int32_t &Height);

// The reduction to decode a Width x Height stored JPEG picture at when it
// is to be fitted into VideoWidth x VideoHeight (FitInto): 0 to 3 for a
// half of a half ... of each side (1, 1/2, 1/4, 1/8; the decoder rounds an
// odd side up). The largest whose decoded size still covers the fitted area
// on both axes, whether the picture is shown as stored or turned by a
// quarter (its orientation is known only once it is decoded), so that the
// decoded picture is never scaled up. 0 when the picture is not shrunk by
// half or more. All sizes positive.
int JpegReduction(int32_t Width, int32_t Height, int32_t VideoWidth, int32_t VideoHeight);

}  // namespace tormel_cli

#endif
