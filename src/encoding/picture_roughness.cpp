/*
 * Averages how far sampled luma pixels stray from the midpoint of their neighbours, once the pixel
 * format is known to store luma as plain bytes.
 */
#include "picture_roughness.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tormel {

double LumaRoughness(const AVFrame *Frame) {
    const AVPixFmtDescriptor *d = Frame ? av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Frame->format)) : nullptr;
    // NV12 passes, its luma plane being plain bytes; YUYV422 fails with a step of 2.
    if (!d || d->nb_components == 0 || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) ||
        d->comp[0].depth != 8 || d->comp[0].plane != 0 || d->comp[0].step != 1 || d->comp[0].offset != 0)
        return -1;
    const int w = Frame->width, h = Frame->height;
    // From 3x3 up, row 1 has an inner pixel, so count cannot be zero in the division.
    if (w < 3 || h < 3 || !Frame->data[0]) return -1;
    const ptrdiff_t stride = Frame->linesize[0];
    int64_t sum = 0, count = 0;
    for (int y = 1; y + 1 < h; y += 4) {
        const uint8_t *up = Frame->data[0] + (y - 1) * stride, *row = up + stride, *down = row + stride;
        for (int x = 1; x + 1 < w; ++x) {
            const int c = 2 * row[x];
            // Across, 10, 12, 14 adds |24 - 10 - 14| = 0, while 10, 14, 10 adds 8.
            sum += std::abs(c - row[x - 1] - row[x + 1]) + std::abs(c - up[x] - down[x]);
        }
        count += w - 2;
    }
    return static_cast<double>(sum) / static_cast<double>(count);
}

}  // namespace tormel
