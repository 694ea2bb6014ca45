/* Writes a two-second moving gradient through the library's C interface.
 *
 *   hello_video [OUT]        (default: hello.mp4)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tormel.h"

/* Draws each picture into one static buffer and lets the library fetch it through the four TBitmap
   callbacks, whose self argument is that buffer. The order is fixed: FFwFileName opens the
   recording, FFAddFrame runs once per picture with a rising number, FFWriteFile closes it. The
   buffer is redrawn only after FFAddFrame has returned. */
enum { WIDTH = 320, HEIGHT = 240, PICTURES = 50 };

/* The host picture: a plain buffer of blue, green, red rows. */
typedef struct Picture {
    uint8_t pixels[HEIGHT][WIDTH * 3];
} Picture;

static bool set_pixel_format(void *self, int32_t bits) { (void)self; return bits == 24; }
static int32_t height(void *self) { (void)self; return HEIGHT; }
static int32_t width(void *self) { (void)self; return WIDTH; }
static const uint8_t *scan_line(void *self, int32_t row) {
    /* A row outside the picture gives NULL instead of an address beyond the buffer. */
    return row >= 0 && row < HEIGHT ? ((Picture *)self)->pixels[row] : NULL;
}

/* The path as UTF-16 (ASCII names only in this example). */
static char16_t *to_utf16(const char *s) {
    size_t n = strlen(s);
    char16_t *w = malloc((n + 1) * sizeof *w);
    if (!w) return NULL;
    /* Runs up to and including n to copy the terminating zero; the cast keeps bytes above 127 from
       turning negative. */
    for (size_t i = 0; i <= n; ++i) w[i] = (unsigned char)s[i];
    return w;
}

int main(int argc, char **argv) {
    const char *out = argc > 1 ? argv[1] : "hello.mp4";
    char16_t *name = to_utf16(out);
    /* Static, as 320 x 240 x 3 = 230400 bytes are a lot for a stack. */
    static Picture picture;
    TBitmap bitmap = {&picture, set_pixel_format, height, width, scan_line};

    if (!name || !FFwFileName(name, HEIGHT, WIDTH, 25.0, true)) {
        fprintf(stderr, "hello_video: cannot open %s\n", out);
        free(name);
        return 1;
    }
    free(name);
    for (int n = 0; n < PICTURES; ++n) {
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                uint8_t *p = &picture.pixels[y][x * 3];
                /* The cast wraps at 256, which makes the gradient roll: row 239 of picture 10
                   gives 279, stored as 23. */
                p[0] = (uint8_t)(y + n * 4);
                p[1] = (uint8_t)(x + n * 2);
                p[2] = (uint8_t)(x + y);
            }
        if (FFAddFrame(&bitmap, n) == -6) {
            fprintf(stderr, "hello_video: picture %d was not recorded\n", n);
            /* Closes the recording on this way out too. */
            FFWriteFile();
            return 1;
        }
    }
    FFWriteFile();
    printf("hello_video: wrote %d pictures of %dx%d to %s\n", PICTURES, WIDTH, HEIGHT, out);
    return 0;
}
