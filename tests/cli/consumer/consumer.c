/* Writes ten uncompressed pictures through the C interface: consumer_c OUT */
#include <stdio.h>
#include <string.h>

#include <tormel.h>

enum { W = 64, H = 48 };
static uint8_t pixels[H][W * 3];

static bool set_pixel_format(void *self, int32_t bits) { (void)self; return bits == 24; }
static int32_t height(void *self) { (void)self; return H; }
static int32_t width(void *self) { (void)self; return W; }
static const uint8_t *scan_line(void *self, int32_t row) { (void)self; return pixels[row]; }

int main(int argc, char **argv) {
    char16_t name[256];
    /* Any argument count but one sets n to sizeof name, 512 bytes, which the check against 256
       units refuses before argv[1] is read. */
    size_t n = argc == 2 ? strlen(argv[1]) : sizeof name;
    if (n >= sizeof name / sizeof name[0] || FFVersion() != 700) return 1;
    /* Counting up to n itself copies the terminating zero; n is at most 255 here, so it still
       fits. */
    for (size_t i = 0; i <= n; ++i) name[i] = (unsigned char)argv[1][i];
    if (!FFwFileName(name, H, W, 10.0, false)) return 1;
    TBitmap bitmap = {NULL, set_pixel_format, height, width, scan_line};
    for (int32_t frame = 0; frame < 10; ++frame) {
        /* Each picture is one even grey, from 0 in steps of 25 to 225. */
        memset(pixels, frame * 25, sizeof pixels);
        if (FFAddFrame(&bitmap, frame) == -6) return 1;
    }
    FFWriteFile();
    printf("consumer_c: 10 pictures in %s\n", argv[1]);
    return 0;
}
