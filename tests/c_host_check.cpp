/*
 * Decodes a recording with the C++ test reader and compares one pixel per picture, so that a plain
 * C program can check a video through a single C call.
 */
#include "c_host_check.h"

#include <cstdlib>

#include "video_reader.h"

const char *check_video(const char *Path, int Pictures, int Width, int Height, int *Count) {
    tormel_test::VideoInfo info = tormel_test::ReadVideo(Path);
    *Count = static_cast<int>(info.pictures.size());
    if (!info.opened) return "the file does not open";
    if (info.width != Width || info.height != Height) return "wrong size";
    if (*Count != Pictures) return "wrong number of pictures";
    for (int n = 0; n < Pictures; ++n) {
        // Three bytes per pixel, blue first: for 64 x 48 the centre is pixel 24 * 64 + 32 = 1568,
        // at byte 4704.
        const uint8_t *p = &info.pictures[n].bgr[((Height / 2) * Width + Width / 2) * 3];
        if (std::abs(p[0] - (40 + 10 * n)) > 8 || std::abs(p[1] - 90) > 8 || std::abs(p[2] - 200) > 8)
            return "wrong colours";
    }
    return nullptr;
}
