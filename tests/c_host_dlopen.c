/* A plain C host: loads the library at run time, finds the five exports by
 * name, records a short video through a picture of its own and checks it;
 * then loads it again and unloads it with a recording open, which must
 * leave a finished file and no thread of the library behind.
 *
 *   c_host_dlopen LIBRARY
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

#include "c_host_check.h"
#include "tormel.h" /* for the types only: the functions come from dlsym */

enum { W = 64, H = 48, PICTURES = 10 };

/* Rows stay W * 4 bytes apart in both formats; at 24 bits only the first W * 3 bytes of a row hold
   pixels. */
typedef struct Picture {
    int bits;
    uint8_t pixels[H][W * 4];
} Picture;

/* Starts at 32 bits per pixel and converts itself to 24 when asked. */
static bool set_pixel_format(void *self, int32_t bits) {
    Picture *p = self;
    if (bits != 24) return false;
    /* Packs each row in place and drops every fourth byte. Going left to right, pixel 1 moves from
       bytes 4-6 to 3-5, which overlap, hence memmove; no pixel is overwritten before it has moved.
       The test for 32 keeps a repeated request from packing the row twice. */
    if (p->bits == 32)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) memmove(&p->pixels[y][x * 3], &p->pixels[y][x * 4], 3);
    p->bits = 24;
    return true;
}
static int32_t height(void *self) { (void)self; return H; }
static int32_t width(void *self) { (void)self; return W; }
static const uint8_t *scan_line(void *self, int32_t row) { return ((Picture *)self)->pixels[row]; }

enum { BW = 160, BH = 256 }; /* enough rows for the conversion threads */
static uint8_t big[BH][BW * 3];
/* This picture is 24-bit from the start, so nothing is converted and any other depth is refused. */
static bool big_format(void *self, int32_t bits) { (void)self; return bits == 24; }
static int32_t big_height(void *self) { (void)self; return BH; }
static int32_t big_width(void *self) { (void)self; return BW; }
static const uint8_t *big_line(void *self, int32_t row) { (void)self; return big[row]; }

/* Threads of this process. */
static int thread_count(void) {
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    /* Stays -1 when the file cannot be opened or has no such line. */
    int n = -1;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "Threads: %d", &n) == 1) break;
    if (f) fclose(f);
    return n;
}

/* Returns from the calling function, so it belongs in main; the first argument must be a string
   literal, because it is joined to the prefix. */
#define FAIL(...) do { fprintf(stderr, "c_host_dlopen: " __VA_ARGS__); fputc('\n', stderr); return 1; } while (0)

int main(int argc, char **argv) {
    if (argc < 2) FAIL("usage: c_host_dlopen LIBRARY");
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) FAIL("%s", dlerror());

    bool (*open_file)(const char16_t *, int32_t, int32_t, double, bool) =
        (bool (*)(const char16_t *, int32_t, int32_t, double, bool))dlsym(lib, "FFwFileName");
    int32_t (*add_frame)(TBitmap *, int32_t) = (int32_t (*)(TBitmap *, int32_t))dlsym(lib, "FFAddFrame");
    void (*write_file)(void) = (void (*)(void))dlsym(lib, "FFWriteFile");
    void (*get_codec)(char16_t **) = (void (*)(char16_t **))dlsym(lib, "FFGetCodec");
    int32_t (*version)(void) = (int32_t (*)(void))dlsym(lib, "FFVersion");
    if (!open_file || !add_frame || !write_file || !get_codec || !version) FAIL("an export is missing");
    if (version() != 700) FAIL("version %d", version());

    char16_t *codecs = NULL;
    get_codec(&codecs);
    if (!codecs || !codecs[0]) FAIL("empty encoder list");
    /* The list belongs to the caller, who releases it with free. */
    free(codecs);

    const char *tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    char dir[512];
    snprintf(dir, sizeof dir, "%s/tormel-c-host-XXXXXX", tmp);
    if (!mkdtemp(dir)) FAIL("mkdtemp");
    char path[sizeof dir + 16];
    snprintf(path, sizeof path, "%s/c.mp4", dir);
    char16_t name[sizeof path];
    /* Widens one byte to one UTF-16 unit, which suits an ASCII path, and copies the terminator
       too. The cast keeps bytes above 127 from turning negative first. */
    for (size_t i = 0; i < sizeof path; ++i) name[i] = (unsigned char)path[i];

    /* Height comes before width here, unlike in check_video. */
    if (!open_file(name, H, W, 25.0, true)) FAIL("cannot open %s", path);
    static Picture picture;
    TBitmap bitmap = {&picture, set_pixel_format, height, width, scan_line};
    for (int n = 0; n < PICTURES; ++n) {
        /* Adding a picture can leave it at 24 bits, so it is set back to 32 before the four-byte
           pixels are written again. */
        picture.bits = 32;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t *p = &picture.pixels[y][x * 4];
                /* Runs from 40 to 130 over the ten pictures. The step of 10 is larger than the 8
                   check_video tolerates, so it helps to tell a picture from its neighbours. */
                p[0] = (uint8_t)(40 + n * 10); /* blue */
                p[1] = 90;
                p[2] = 200; /* red */
                p[3] = 255;
            }
        int32_t r = add_frame(&bitmap, n);
        /* -11 is the result for a picture that was recorded; -6, below, is the one when no
           recording is open. */
        if (r != -11) FAIL("picture %d: result %d", n, r);
    }
    write_file();
    if (add_frame(&bitmap, PICTURES) != -6) FAIL("a picture after finishing was accepted");

    /* Read it back: every picture, with the colours sent. */
    int count = 0;
    const char *problem = check_video(path, PICTURES, W, H, &count);
    /* Clean up before looking at the result, so that a failed check leaves no video behind. */
    unlink(path);
    dlclose(lib);
    if (problem) FAIL("%s (%d pictures read)", problem, count);
    printf("c_host_dlopen: %d pictures recorded and read back\n", count);

    /* Unloading with a recording open finishes it. */
    const int threads_before = thread_count();
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) FAIL("%s", dlerror());
    /* The earlier pointers went with the first dlclose, so both functions must be looked up again
       in the new handle. */
    open_file = (bool (*)(const char16_t *, int32_t, int32_t, double, bool))dlsym(lib, "FFwFileName");
    add_frame = (int32_t (*)(TBitmap *, int32_t))dlsym(lib, "FFAddFrame");
    snprintf(path, sizeof path, "%s/u.mp4", dir);
    for (size_t i = 0; i < sizeof path; ++i) name[i] = (unsigned char)path[i];
    if (!open_file(name, BH, BW, 25.0, true)) FAIL("cannot open %s", path);
    /* No object is needed: these callbacks ignore self and read the static array. */
    TBitmap big_bitmap = {NULL, big_format, big_height, big_width, big_line};
    for (int n = 0; n < PICTURES; ++n) {
        for (int y = 0; y < BH; ++y)
            for (int x = 0; x < BW; ++x) {
                big[y][x * 3] = (uint8_t)(40 + n * 10);
                big[y][x * 3 + 1] = 90;
                big[y][x * 3 + 2] = 200;
            }
        if (add_frame(&big_bitmap, n) != -11) FAIL("picture %d of the unloaded recording", n);
    }
    /* Only reported in the messages, to show how many threads ran during the recording; the test
       does not compare it. */
    const int threads_open = thread_count();
    /* write_file is not called before this, so the file read next can only have been finished by
       the unloading. */
    dlclose(lib);
    const int threads_after = thread_count();
    problem = check_video(path, PICTURES, BW, BH, &count);
    unlink(path);
    rmdir(dir);
    if (problem) FAIL("unloaded with a recording open: %s (%d pictures read)", problem, count);
    if (threads_after != threads_before)
        FAIL("%d threads before, %d with the recording, %d after unloading", threads_before, threads_open,
             threads_after);
    printf("c_host_dlopen: unloading finished the open recording (%d pictures; threads %d, %d, %d)\n", count,
           threads_before, threads_open, threads_after);
    return 0;
}
