/*
 * tormel/recorder.h - recordings as objects: many at once, with options,
 * pictures from memory, and the reason for every failure.
 *
 * A tormel_recorder is one video file being written. Open it with
 * tormel_open (an exact rate) or tormel_open_fps (a rate fitted as
 * FFwFileName fits it), hand over pictures with tormel_write, finish it with
 * tormel_finish and release it with tormel_free.
 *
 * Without options a recorder writes the same file as FFwFileName and
 * FFAddFrame with IsCompressed true: the container follows the extension
 * (MPEG program stream when it is unknown), with that container's default
 * video encoder and the same encoder settings.
 *
 * Threading: distinct recorders may be used from distinct threads at the
 * same time; one recorder must be used by one thread at a time. The message
 * of the last failure (tormel_last_error) is kept per thread. A recorder
 * uses worker threads of its own (colour conversion, encoders); they end in
 * tormel_finish or tormel_free.
 *
 * Results: every function that can fail returns 0 on success or one of the
 * negative TORMEL_E_ codes below, and leaves a message for the calling
 * thread that tormel_last_error returns.
 *
 * Usable from C11 and C++; every function is also reachable through dlsym.
 */
#ifndef TORMEL_RECORDER_H
#define TORMEL_RECORDER_H

#include <stddef.h>
#include <stdint.h>

#include "../tormel.h" /* TORMEL_API */

#ifdef __cplusplus
extern "C" {
#endif

/* Failure codes. */
enum {
    TORMEL_OK = 0,
    TORMEL_E_ARGUMENT = -1,    /* an argument is invalid: NULL, a size, a rate, a pixel format */
    TORMEL_E_OPTION = -2,      /* an option is unknown, malformed or refused by the encoder or muxer */
    TORMEL_E_UNSUPPORTED = -3, /* the container or encoder cannot take this recording (no video, size, rate) */
    TORMEL_E_IO = -4,          /* the file could not be created or written (the message names the cause) */
    TORMEL_E_PICTURE = -5,     /* this picture was refused: its size or number; the recording goes on */
    TORMEL_E_CLOSED = -6,      /* the recorder was closed by an earlier failure or by tormel_finish */
    TORMEL_E_ENCODER = -7,     /* the encoder failed */
    TORMEL_E_NOMEM = -8,       /* out of memory */
    TORMEL_E_HOST = -9         /* the host's picture operations failed (FFAddFrame: SetPixelFormat, a NULL
                                  row); the recording was finished with the pictures before and closed */
};

/* Pixel layouts of tormel_write, one byte per component in this order. */
typedef enum tormel_pixel_format {
    TORMEL_BGR24 = 0, /* blue, green, red */
    TORMEL_RGB24 = 1, /* red, green, blue */
    TORMEL_BGRA = 2,  /* blue, green, red, alpha (alpha ignored) */
    TORMEL_RGBA = 3,  /* red, green, blue, alpha (alpha ignored) */
    TORMEL_GRAY8 = 4  /* grey, full range */
} tormel_pixel_format;

/* The frame number that means "one after the last picture" (0 first). */
#define TORMEL_NEXT_FRAME INT64_MIN

typedef struct tormel_recorder tormel_recorder;

/*
 * Opens a recording and writes its header.
 *
 * recorder  where the new recorder is stored; *recorder is set to NULL on
 *           failure. The caller releases it with tormel_free.
 * path      NUL-terminated UTF-8 path of a local file. A name such as
 *           "pipe:1" or "tcp://host/x.mp4" is an ordinary file name.
 * width, height  size of the pictures handed to tormel_write: positive and
 *           even (the encoded size is set by the "size" option).
 * rate_num, rate_den  the exact rate in pictures per second, both positive.
 *           An encoder with a fixed list of rates gets the nearest listed
 *           rate (unless "fit_rate=0").
 * options   NULL, "" or FFmpeg's "key=value:key2=value2" form (":" inside a
 *           value is written "\:"). The library's own keys:
 *             codec=NAME     encoder by name (libx264, mpeg4, rawvideo, ...)
 *             format=NAME    container by name instead of the extension
 *             size=WxH       encoded size; pictures are scaled into it with
 *                            their aspect kept, centred on black; size=W
 *                            keeps the aspect (height rounded to even)
 *             fit_rate=0|1   0: fail when the encoder cannot take the rate
 *                            exactly instead of fitting it (default 1)
 *             encoders=K     parallel encoders for closed-GOP encoders
 *                            (0: chosen by the library, 1: one encoder)
 *             q=N, qscale=N  a fixed quantiser (above 0, up to 255), as the
 *                            ffmpeg command's -q: for MPEG-1/2/4, H.263,
 *                            MJPEG and the other encoders that take one
 *           Every other key goes to the encoder (crf, preset, g, b, pix_fmt,
 *           threads, any private option of the encoder) or, when the encoder
 *           does not know it, to the muxer (movflags=+faststart, ...). A key
 *           neither knows, or a value one refuses, fails the open with
 *           TORMEL_E_OPTION and the key's name in the message.
 *           Without rate-control options, each encoder codes at a constant
 *           quality of its own: crf for libx264 (21.5, preset veryslow,
 *           tune ssim), libx265, libvpx, libvpx-vp9, libaom-av1 and
 *           libsvtav1, q=3 for FFmpeg's MPEG-1/2/4, H.263 and MJPEG
 *           encoders, else a bit rate by the picture size; a key picture
 *           about every ten seconds (g). A b, crf, qp, q or global_quality
 *           given replaces the defaults it conflicts with (a bit rate drops
 *           the default crf or q; a crf, qp or q the default bit rate); a
 *           combination the encoder cannot use (libx264, libx265 or
 *           libsvtav1 with two of b, crf and qp; b with q; q for an encoder
 *           that takes crf) fails the open with TORMEL_E_OPTION naming both.
 *
 * Returns 0, or TORMEL_E_ARGUMENT, TORMEL_E_OPTION, TORMEL_E_UNSUPPORTED,
 * TORMEL_E_IO, TORMEL_E_NOMEM. On failure nothing is left open; a file
 * created before the failure is removed.
 */
TORMEL_API int tormel_open(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                           int32_t rate_num, int32_t rate_den, const char *options);

/*
 * As tormel_open with a rate given as a number: positive and finite, made an
 * exact fraction within 1e-6 as FFwFileName does.
 */
TORMEL_API int tormel_open_fps(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                               double fps, const char *options);

/*
 * Records one picture.
 *
 * pixels    the top row's first byte; borrowed for the call only. Exactly
 *           width * (bytes per pixel) bytes of each of the height rows are
 *           read, nothing before or after them.
 * stride    bytes from the start of one row to the start of the row below:
 *           at least the row's length in magnitude; negative for pictures
 *           stored bottom-up (pixels then points to the top row, the
 *           highest in memory).
 * format    the layout of the pixels (tormel_pixel_format).
 * width, height  the picture's size: the size given to tormel_open.
 * frame     the picture's number, its time in pictures from the start; it
 *           must be greater than the last one; TORMEL_NEXT_FRAME for the
 *           number after the last (0 for the first picture).
 *
 * Returns 0 when the picture was accepted.
 * TORMEL_E_ARGUMENT or TORMEL_E_PICTURE: refused (NULL pixels, a stride too
 *   small, an unknown format, another size, a number not greater than the
 *   last); nothing changed, the recording goes on.
 * TORMEL_E_CLOSED: the recorder was closed earlier.
 * TORMEL_E_ENCODER, TORMEL_E_IO, TORMEL_E_NOMEM: a step failed; the pictures
 *   accepted before are kept in a finished file (as far as it could be
 *   written) and the recorder is closed.
 */
TORMEL_API int tormel_write(tormel_recorder *recorder, const void *pixels, ptrdiff_t stride,
                            tormel_pixel_format format, int32_t width, int32_t height, int64_t frame);

/*
 * Finishes the file: the encoder hands over what it still holds, the
 * trailer is written and the file closed. The recorder is closed after it,
 * whatever the result; tormel_get_info still answers.
 *
 * Returns 0, TORMEL_E_IO or TORMEL_E_ENCODER when the drain or the trailer
 * failed (the file is then kept as far as it was written), or
 * TORMEL_E_CLOSED when the recorder was already closed (0 again for a
 * recorder closed by tormel_finish, so a second call is harmless).
 */
TORMEL_API int tormel_finish(tormel_recorder *recorder);

/*
 * Finishes the file if still open (its result is lost: call tormel_finish
 * first to see it) and releases everything. NULL does nothing.
 */
TORMEL_API void tormel_free(tormel_recorder *recorder);

/* What a recorder chose. The strings belong to the recorder and live until
 * tormel_free. */
typedef struct tormel_info {
    const char *container;    /* the muxer's short name: "mp4", "matroska", "avi", ... */
    const char *encoder;      /* the encoder's name: "libx264", "mpeg4", "rawvideo", ... */
    const char *pixel_format; /* the encoder's pixel format: "yuv420p", ... */
    int32_t rate_num;         /* the rate written, in pictures per second */
    int32_t rate_den;
    int32_t width;            /* the encoded size */
    int32_t height;
    int64_t pictures;         /* pictures accepted so far */
    int32_t encoders;         /* encoders working in parallel (1: one) */
} tormel_info;

/*
 * Fills *info. Returns 0, or TORMEL_E_ARGUMENT when either is NULL.
 */
TORMEL_API int tormel_get_info(const tormel_recorder *recorder, tormel_info *info);

/*
 * What the library decided for this recording beyond tormel_info, and why,
 * in English UTF-8, one decision a line ("encoders: 3 encoders of 5
 * threads, runs of 24 pictures", "encoders: one encoder", "rate control:
 * crf 21.5, a key picture at least every 250 pictures (the library's
 * defaults for libx264)", "rate control: bit rate 100000 bit/s, ... (the
 * host's b)"). The text belongs
 * to the recorder and lives until tormel_free; it does not change after
 * tormel_open returns. "" for NULL. Does not touch tormel_last_error.
 */
TORMEL_API const char *tormel_get_notes(const tormel_recorder *recorder);

/*
 * The message of the calling thread's last failure, in English UTF-8, for
 * every function of this header and for the five FF functions of tormel.h
 * (so a host of those can ask why a call failed). "" when the last call
 * succeeded. The text is the thread's own and stays valid until that
 * thread's next call into the library.
 */
TORMEL_API const char *tormel_last_error(void);

/* The code (TORMEL_E_...) of the calling thread's last failure; 0 when the
 * last call succeeded. */
TORMEL_API int tormel_last_error_code(void);

#ifdef __cplusplus
}
#endif

#endif /* TORMEL_RECORDER_H */
