/* Runs every path through the C interface once, checking each result, for a
 * leak checker to watch: full recordings, each way an open fails, failed and
 * refused pictures, and the encoder list.
 *
 *   leak_cycles [FOLDER]    (default: a new temporary folder, removed after)
 *
 * Exits with 0 when every call gave the documented result, 2 otherwise.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tormel.h"

enum { W = 32, H = 32, PICTURES = 50 };

/* The host picture: a plain buffer of blue, green, red rows. */
typedef struct Picture {
    int32_t width, height;
    bool failFormat;   /* SetPixelFormat fails */
    int32_t missingRow; /* ScanLine gives NULL for this row; -1 for none */
    uint8_t pixels[H][W * 3];
} Picture;

static bool set_pixel_format(void *self, int32_t bits) { return !((Picture *)self)->failFormat && bits == 24; }
static int32_t height(void *self) { return ((Picture *)self)->height; }
static int32_t width(void *self) { return ((Picture *)self)->width; }
static const uint8_t *scan_line(void *self, int32_t row) {
    Picture *p = self;
    return row >= 0 && row < H && row != p->missingRow ? p->pixels[row] : NULL;
}

static Picture picture;
static TBitmap bitmap = {&picture, set_pixel_format, height, width, scan_line};
static char folder[256];
static int failures;

static void expect(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "leak_cycles: unexpected result: %s\n", what);
        ++failures;
    }
}

/* FOLDER/NAME as UTF-16 (ASCII names only); the caller frees it. */
static char16_t *path16(const char *name) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    size_t n = strlen(path);
    char16_t *w = malloc((n + 1) * sizeof *w);
    if (!w) abort();
    for (size_t i = 0; i <= n; ++i) w[i] = (unsigned char)path[i];
    return w;
}

static bool open_file(const char *name, int32_t h, int32_t w, double rate, bool compressed) {
    char16_t *p = path16(name);
    bool ok = FFwFileName(p, h, w, rate, compressed);
    free(p);
    return ok;
}

static void reset_picture(int n) {
    picture.width = W;
    picture.height = H;
    picture.failFormat = false;
    picture.missingRow = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) picture.pixels[y][x] = (uint8_t)(x + y + n * 5);
}

/* Records pictures 0 .. count - 1; true when each was accepted. */
static bool add_pictures(int first, int count) {
    bool ok = true;
    for (int n = first; n < first + count; ++n) {
        reset_picture(n);
        ok = FFAddFrame(&bitmap, n) == -11 && ok;
    }
    return ok;
}

static void full_recordings(void) {
    static const struct { const char *name; bool compressed; } files[] = {
        {"raw.avi", false}, {"h264.mp4", true}, {"mpeg1.mpg", true}, {"fallback.unknownext", true}};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        expect(open_file(files[i].name, H, W, 25.0, files[i].compressed), files[i].name);
        expect(add_pictures(0, PICTURES), "pictures of a full recording");
        FFWriteFile();
    }
    /* An open while a recording is open finishes the first one. */
    expect(open_file("first.mp4", H, W, 25.0, true), "first.mp4");
    expect(add_pictures(0, 5), "pictures of first.mp4");
    expect(open_file("second.mp4", H, W, 30000.0 / 1001.0, true), "second.mp4");
    expect(add_pictures(0, 5), "pictures of second.mp4");
    FFWriteFile();
    FFWriteFile(); /* nothing open */
}

static void refused_opens(void) {
    expect(!FFwFileName(NULL, H, W, 25.0, true), "NULL name");
    const char16_t unpaired[] = {u'a', 0xD800, u'.', u'm', u'p', u'4', 0};
    expect(!FFwFileName(unpaired, H, W, 25.0, true), "unpaired surrogate");
    expect(!open_file("odd.mp4", H - 1, W, 25.0, true), "odd height");
    expect(!open_file("zero.mp4", H, 0, 25.0, true), "zero width");
    expect(!open_file("nan.mp4", H, W, NAN, true), "NaN rate");
    expect(!open_file("zero-rate.mp4", H, W, 0.0, true), "zero rate");
    expect(!open_file("..avi", H, W, 25.0, false), "dot-extension name");
    expect(!open_file("missing/v.avi", H, W, 25.0, false), "missing folder");
    expect(!open_file("v.h261", H, W, 25.0, true), "size H.261 refuses");
    expect(!open_file("v.gxf", H, W, 25.0, true), "size gxf refuses, after the file opened");
    expect(!open_file("huge.avi", 65536, 65536, 25.0, false), "65536 x 65536");
    expect(!open_file("tiny-rate.mp4", H, W, 1e-300, true), "rate 1e-300");
    /* A refused open with a recording open leaves it open. */
    expect(open_file("kept.mp4", H, W, 25.0, true), "kept.mp4");
    expect(add_pictures(0, 3), "pictures of kept.mp4");
    expect(!open_file("odd.mp4", H, W + 1, 25.0, true), "odd width with a recording open");
    expect(add_pictures(3, 3), "pictures after the refused open");
    /* A refused name finishes it. */
    expect(!open_file("..mp4", H, W, 25.0, true), "dot-extension name with a recording open");
    expect(FFAddFrame(&bitmap, 6) == -6, "picture after the recording was finished");
}

static void failed_pictures(void) {
    expect(FFAddFrame(&bitmap, 0) == -6, "picture with nothing open");
    expect(FFAddFrame(NULL, 0) == -6, "NULL picture");

    /* Refused pictures leave the recording open. */
    expect(open_file("refused.mp4", H, W, 25.0, true), "refused.mp4");
    expect(add_pictures(0, 3), "pictures of refused.mp4");
    reset_picture(3);
    picture.width = W + 2;
    expect(FFAddFrame(&bitmap, 3) == -6, "picture of the wrong size");
    reset_picture(3);
    expect(FFAddFrame(&bitmap, 2) == -6, "repeated frame number");
    expect(add_pictures(3, 2), "pictures after the refused ones");
    FFWriteFile();

    /* Failed steps finish the file and close the recording. */
    const struct { const char *name; bool compressed; bool failFormat; int32_t missingRow; } cases[] = {
        {"format.mp4", true, true, -1}, {"row.mp4", true, false, H - 1}, {"row.avi", false, false, 0}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        expect(open_file(cases[i].name, H, W, 25.0, cases[i].compressed), cases[i].name);
        expect(add_pictures(0, 4), "pictures before the failure");
        reset_picture(4);
        picture.failFormat = cases[i].failFormat;
        picture.missingRow = cases[i].missingRow;
        expect(FFAddFrame(&bitmap, 4) == -6, "failing picture");
        expect(FFAddFrame(&bitmap, 5) == -6, "picture after the failure");
    }

    /* A write failure: every write to /dev/full fails. */
    const char16_t full[] = u"/dev/full";
    expect(FFwFileName(full, H, W, 25.0, false), "/dev/full");
    int failedAt = -1;
    for (int n = 0; n < 400 && failedAt < 0; ++n) {
        reset_picture(n);
        if (FFAddFrame(&bitmap, n) == -6) failedAt = n;
    }
    expect(failedAt >= 0, "a picture meets the full device");
}

static void encoder_list(void) {
    char16_t *list = NULL;
    FFGetCodec(&list);
    expect(list && list[0], "encoder list");
    FFGetCodec(&list); /* replaces and frees the earlier text */
    expect(list && list[0], "second encoder list");
    free(list);
    FFGetCodec(NULL);
    expect(FFVersion() == 700, "version");
}

static void remove_files(void) {
    static const char *names[] = {"raw.avi", "h264.mp4", "mpeg1.mpg", "fallback.unknownext", "first.mp4",
                                  "second.mp4", "v.gxf", "kept.mp4", "refused.mp4", "format.mp4", "row.mp4",
                                  "row.avi"};
    char path[512];
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, names[i]);
        remove(path);
    }
}

int main(int argc, char **argv) {
    bool own = argc < 2;
    if (own) {
        const char *tmp = getenv("TMPDIR");
        snprintf(folder, sizeof folder, "%s/tormel-leaks-XXXXXX", tmp && *tmp ? tmp : P_tmpdir);
        if (!mkdtemp(folder)) {
            perror("leak_cycles: mkdtemp");
            return 2;
        }
    } else {
        snprintf(folder, sizeof folder, "%s", argv[1]);
    }
    full_recordings();
    refused_opens();
    failed_pictures();
    encoder_list();
    remove_files();
    if (own) rmdir(folder);
    if (failures) return 2;
    printf("leak_cycles: every call gave the documented result\n");
    return 0;
}
