// Where two pictures differ, for the tests that compare a conversion with
// its reference byte for byte (header only).
#ifndef TORMEL_TESTS_FRAME_DIFFERENCE_H
#define TORMEL_TESTS_FRAME_DIFFERENCE_H

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace tormel_test {

// The first differing row of the area of A at (AX, AY) that is as large as
// B, against B at (0, 0), as "plane p row y", or "" when they are equal. AX
// and AY are whole chroma units; both frames are in B's format.
inline std::string FirstDifference(const AVFrame *A, int AX, int AY, const AVFrame *B) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(B->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
        const int shift = p == 1 || p == 2 ? desc->log2_chroma_h : 0;
        const int rows = (B->height + (1 << shift) - 1) >> shift;
        const int bytes = av_image_get_linesize(format, B->width, p);
        const int skip = av_image_get_linesize(format, AX, p);
        for (int y = 0; y < rows; ++y)
            if (std::memcmp(A->data[p] + ((AY >> shift) + y) * A->linesize[p] + skip, B->data[p] + y * B->linesize[p],
                            bytes))
                return "plane " + std::to_string(p) + " row " + std::to_string(y);
    }
    return "";
}

// The same for two pictures of one size.
inline std::string FirstDifference(const AVFrame *A, const AVFrame *B) { return FirstDifference(A, 0, 0, B); }

}  // namespace tormel_test

#endif
