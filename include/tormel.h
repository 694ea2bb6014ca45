/**
 * \file
 * tormel.h - turn a series of pictures into a video file.
 *
 * The library drives FFmpeg (libavformat, libavcodec, libswscale) to write
 * one video file at a time: open it with FFwFileName, hand over pictures
 * with FFAddFrame, finish it with FFWriteFile.
 *
 * Threading: these five functions keep exactly one recording in
 * process-wide state. Calls from several threads are safe: they are
 * serialised, one at a time, in the order they take the library's lock.
 * A call made from inside one of the host's picture operations (during
 * FFAddFrame) is refused: FFwFileName gives false, FFAddFrame -6,
 * FFWriteFile does nothing, and the recording is unchanged. A thread that
 * ends inside a host operation (pthread_exit, pthread_cancel) unwinds
 * through the library: the recording is finished with the pictures before.
 * Opening a second file while one is open finishes the first. Inside, an
 * open recording uses worker threads of its own (the colour conversion, one
 * per core) and FFmpeg's encoder threads; they never call back into the
 * host, and all of them end when the recording ends (FFWriteFile, a reopen,
 * a failed picture, the library's unloading or the process's normal exit,
 * each of which finishes the file). In a child of fork() the recording of
 * the parent is not there: FFAddFrame gives -6, FFWriteFile does nothing,
 * the parent's file is left alone, and FFwFileName opens a new one (a fork
 * from inside a host operation is not supported).
 * For many recordings at once, options and pictures from memory, see
 * tormel/recorder.h; its tormel_last_error() also tells why one of these
 * five calls failed.
 *
 * Results at a glance:
 *   FFwFileName  true: file open, header written.  false: not opened (see
 *                FFwFileName for what stays open).
 *   FFAddFrame   -11 (AVERROR(EAGAIN)): picture accepted, the normal result.
 *                AVERROR_EOF: picture accepted, the encoder reported its end.
 *                -6: picture not recorded (see FFAddFrame for what is kept).
 *
 * Usable from C11 and C++.
 */
#ifndef TORMEL_H
#define TORMEL_H

#include <stdbool.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t; built into C++ */
#endif

#if defined(__GNUC__)
#define TORMEL_API __attribute__((visibility("default")))
#else
#define TORMEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * The host's picture, seen through the four operations the host provides.
 * The library calls them only during FFAddFrame and keeps no pointer to the
 * structure or to the pixels afterwards.
 */
typedef struct TBitmap {
    void *Self;                                               /**< the host's own picture object */
    bool (*SetPixelFormat)(void *Self, int32_t BitsPerPixel); /**< convert the pixels in place; false on failure */
    int32_t (*Height)(void *Self);                            /**< the picture's height in pixels */
    int32_t (*Width)(void *Self);                             /**< the picture's width in pixels */
    const uint8_t *(*ScanLine)(void *Self, int32_t Row);      /**< row 0 is the top row; NULL on failure */
} TBitmap;

/**
 * Opens a new recording: chooses the container and encoder, fits the frame
 * rate, opens the encoder, creates the file and writes its header.
 *
 * \param FileName NUL-terminated UTF-16 path of a local file, read only. Only
 *              the local file system is used: a name such as "pipe:1" or
 *              "tcp://host:port/x.mp4" is an ordinary file name.
 * \param FrameHeight picture height in pixels: positive and even.
 * \param FrameWidth picture width in pixels: positive and even.
 * \param FrameRate pictures per second: positive and finite. It becomes an exact
 *              fraction (within 1e-6) and, for encoders that accept only a
 *              fixed list of rates, the nearest listed rate.
 * \param IsCompressed true: the container follows the file's extension (MPEG
 *              program stream when the extension is unknown) with that
 *              container's default video encoder.
 *              false: an AVI file of uncompressed YUV 4:2:0 pictures, under
 *              FileName whatever its extension.
 *
 * \return true when the file is open and its header written.
 * Returns false, changing nothing (an open recording stays open), when
 * FileName is NULL or not valid UTF-16, a size is odd or not positive, or the
 * rate is not positive and finite.
 * Otherwise a recording that was open is finished first (as FFWriteFile);
 * then false means no recording is open: the name was refused (its last
 * component is "." followed by its own extension, such as "..avi"), or
 * FFmpeg refused a step. A file created before the refusal is left as far as
 * it was written.
 */
TORMEL_API bool FFwFileName(const char16_t *FileName, int32_t FrameHeight, int32_t FrameWidth,
                            double FrameRate, bool IsCompressed);

/**
 * Records one picture.
 *
 * \param Bitmap the host's picture, borrowed for the call. Its pixel format is
 *              set to 24 bits per pixel first (SetPixelFormat(Self, 24)), a
 *              change the host keeps; it must then have the recording's
 *              width and height, each row Width * 3 bytes of blue, green, red.
 * \param FrameCount the picture's number: its presentation time in pictures from
 *              the start (0, 1, 2, ...). Numbers must increase; any 32-bit
 *              value may come first. Containers limit the gaps, and a
 *              picture beyond the limit is refused (-6, the recording stays
 *              open): AVI keeps no times and fills a gap with empty
 *              pictures, at most 60000 of them (so number AVI pictures from
 *              0, or from a negative number); MP4 and MOV store no time
 *              that far from the pictures before it that it needs 2^28 of
 *              the file's units (about 500000 pictures at 25/s) for a
 *              reordering encoder such as H.264, 2^31 for others.
 *
 * \return -11 (AVERROR(EAGAIN)) when the picture was accepted, whether or
 * not the encoder wrote anything during the call; AVERROR_EOF in the same
 * sense when the encoder reported its end.
 * Returns -6 in three cases that the result alone does not tell apart:
 *  - nothing was done: Bitmap is NULL, no recording is open, FrameCount is
 *    not greater than the number of the last picture recorded or beyond
 *    the container's gap, the picture's size differs from the
 *    recording's, or the encoder refused the picture; the recording stays
 *    open;
 *  - a step failed (the host's operations, encoding, or writing the file):
 *    the pictures already recorded are kept in a finished file (as far as
 *    the file could still be written) and the recording is closed; only
 *    FFwFileName opens a new one.
 */
TORMEL_API int32_t FFAddFrame(TBitmap *Bitmap, int32_t FrameCount);

/**
 * Finishes the recording: the encoder hands over the pictures it still
 * holds, the file is completed and closed, everything is released.
 * Does nothing when no recording is open. Reports nothing: a write failure
 * at this point leaves the file as far as it was written.
 */
TORMEL_API void FFWriteFile(void);

/**
 * Lists the long names of every encoder of the installed FFmpeg (video,
 * audio and subtitle), each followed by ";", in FFmpeg's order; an encoder
 * without a long name gives an empty item. The text is empty when there is
 * no encoder.
 *
 * \param CodecList the address of the caller's string variable. It must hold
 *              NULL or a string stored there by an earlier FFGetCodec; the
 *              library releases that string with free() and stores a new
 *              NUL-terminated UTF-16 string allocated with malloc(), which
 *              the caller releases with free(). If that allocation fails the
 *              variable becomes NULL. A NULL CodecList does nothing.
 * Independent of any recording.
 */
TORMEL_API void FFGetCodec(char16_t **CodecList);

/** The interface version.
 * \return 700, TORMEL_INTERFACE_VERSION of <tormel/version.h> (major * 100 +
 * minor). */
TORMEL_API int32_t FFVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* TORMEL_H */
