/* Records three seconds of RGB pictures from memory with the recorder
 * interface, and says why if anything fails.
 *
 *   record_rgb OUT [OPTIONS]      e.g. record_rgb out.mp4 crf=20:preset=fast
 */
#include <stdio.h>
#include <stdlib.h>
#include <tormel/recorder.h>

/* Opens the output, refills one buffer with a moving gradient for up to 90 pictures, then
   finishes, prints the recorder's figures and frees it. A failed write ends the loop early but
   still passes through finish and free. */
int main(int argc, char **argv) {
    enum { W = 320, H = 240 };
    static unsigned char rgb[H][W * 3];
    tormel_recorder *video = NULL;
    /* argc is tested first, so a missing name skips the open and argv[1] is never used. */
    if (argc < 2 || tormel_open(&video, argv[1], W, H, 30, 1, argc > 2 ? argv[2] : NULL) != TORMEL_OK) {
        fprintf(stderr, "cannot record: %s\n", argc < 2 ? "no file name" : tormel_last_error());
        return 1;
    }
    for (int n = 0; n < 90; ++n) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                /* The cast keeps the low 8 bits: x = 319 with n = 89 gives 408, stored as 152. The
                   ramp moves one pixel left per picture. */
                rgb[y][x * 3] = (unsigned char)(x + n);  /* red */
                rgb[y][x * 3 + 1] = (unsigned char)y;    /* green */
                rgb[y][x * 3 + 2] = 128;                 /* blue */
            }
        if (tormel_write(video, rgb, W * 3, TORMEL_RGB24, W, H, TORMEL_NEXT_FRAME) != TORMEL_OK) {
            fprintf(stderr, "picture %d: %s\n", n, tormel_last_error());
            break;
        }
    }
    int status = tormel_finish(video);
    if (status != TORMEL_OK) fprintf(stderr, "finishing: %s\n", tormel_last_error());
    tormel_info info;
    tormel_get_info(video, &info);
    printf("%s: %lld pictures, %s in %s, %dx%d at %d/%d per second\n", argv[1], (long long)info.pictures,
           info.encoder, info.container, info.width, info.height, info.rate_num, info.rate_den);
    tormel_free(video);
    return status == TORMEL_OK ? 0 : 1;
}
