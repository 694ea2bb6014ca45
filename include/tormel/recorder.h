/*
 * tormel/recorder.h - recordings as objects: many at once, with options,
 * pictures from memory, and the reason for every failure.
 *
 * A tormel_recorder is one video file being written. Open it with
 * tormel_open (an exact rate) or tormel_open_fps (a rate fitted as
 * FFwFileName fits it), hand over pictures with tormel_write, finish it with
 * tormel_finish and release it with tormel_free. tormel_open_sink and
 * tormel_open_sink_fps hand the bytes to the host's callbacks instead of a
 * file (memory, a pipe, a socket).
 *
 * Without options a recorder writes the same file as FFwFileName and
 * FFAddFrame with IsCompressed true: the container follows the extension
 * (MPEG program stream when it is unknown), with that container's default
 * video encoder and the same encoder settings, except for the colours (see
 * the options of tormel_open).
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
 *           value is written "\:" or the value quoted, 'a:b'); empty
 *           entries (":crf=20::g=6:") are skipped. The library's own keys:
 *             codec=NAME     encoder by name (libx264, mpeg4, rawvideo, ...)
 *             format=NAME    container by name instead of the extension
 *             size=WxH       encoded size; pictures are scaled into it with
 *                            their aspect kept, centred on black; size=W
 *                            keeps the aspect (height rounded to even)
 *             fit_rate=0|1   0: fail when the encoder cannot take the rate
 *                            exactly instead of fitting it (default 1)
 *             encoders=K     parallel encoders for closed-GOP encoders
 *                            (0: chosen by the library, 1: one encoder)
 *           threads=N      encoding threads: 0 or auto (chosen by the
 *                            encoder) up to four per usable core, and up to
 *                            16 on any machine; more is refused
 *             title=TEXT, comment=TEXT, artist=TEXT
 *                            the container's tags, UTF-8 text (text that is
 *                            not valid UTF-8 fails with TORMEL_E_OPTION and
 *                            the first bad byte's place, never mangled)
 *             creation_time=TIME  a date and time, "2024-05-01T12:00:00Z"
 *                            (without Z local time) or "now"; written in the
 *                            form 2024-05-01T12:00:00.000000Z
 *             tag.NAME=TEXT  any other tag: NAME of letters, digits, '_'
 *                            and '-' (tag.album=..., tag.copyright=...)
 *                            Each container keeps the tags it has a place
 *                            for and drops the others (see the README's
 *                            table; AVI has no place for a creation time).
 *             q=N, qscale=N  a fixed quantiser (above 0, up to 255), as the
 *                            ffmpeg command's -q: for MPEG-1/2/4, H.263,
 *                            MJPEG and the other encoders that take one
 *             fragment=0|1   for a sink without seek (tormel_open_sink):
 *                            0 refuses to fragment MP4 and MOV (default 1)
 *           Every other key goes to the encoder (crf, preset, g, b, pix_fmt,
 *           any private option of the encoder) or, when the encoder
 *           does not know it, to the muxer (movflags=+faststart, ...). A key
 *           neither knows, or a value one refuses, fails the open with
 *           TORMEL_E_OPTION and the key's name in the message.
 *           Colours: colorspace (the matrix: bt709, smpte170m, bt470bg,
 *           bt2020nc, smpte240m, fcc), color_range (tv: limited, pc: full),
 *           color_primaries and color_trc set both the conversion from RGB
 *           and the file's tags. Those not given follow the first given of
 *           colorspace, color_primaries, color_trc (colorspace=bt709 gives
 *           BT.709 primaries and transfer; color_primaries=bt2020 the
 *           bt2020nc matrix). With none given: BT.709 for pictures at least
 *           1280 wide or more than 576 high, which players take as HD,
 *           BT.601 (smpte170m) for smaller ones; limited range (full for the
 *           JPEG formats, yuvj420p, ...). All four tags are written, and
 *           the colours chosen are a line of tormel_get_notes. A matrix the
 *           conversion cannot write (ycgco, bt2020c, ...), limited range in
 *           a JPEG format or for mjpeg (unless strict=unofficial), a range
 *           other than full for an RGB or grey pixel format, or full range
 *           that neither the stream (H.264, HEVC, VP9, AV1, MJPEG) nor the
 *           container (mp4, mov, mkv, webm) records, which players would
 *           show as limited, fails the open with TORMEL_E_OPTION.
 *           Without rate-control options, each encoder codes at a constant
 *           quality of its own: crf for libx264 (21, preset veryslow,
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
 * Returns 0, or TORMEL_E_ARGUMENT (an empty path among them),
 * TORMEL_E_OPTION, TORMEL_E_UNSUPPORTED (also an encoder that cannot start
 * its threads because the process's limit on threads is reached; the
 * message says so), TORMEL_E_IO, TORMEL_E_NOMEM, or TORMEL_E_ENCODER when
 * the encoder opened but gave stream headers it cannot have meant (an
 * allocation failed inside it unreported). On failure nothing is left open;
 * a file created before the failure is removed.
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
 * Where the bytes of a recording opened with tormel_open_sink go, in place
 * of a file.
 *
 * write  called with the next Size bytes (Size > 0) of the recording, which
 *        are borrowed for the call only. Returns 0 when it took every one of
 *        them; any other value fails the write: a negative errno value
 *        (-EPIPE, -ENOSPC, ...) is named in the library's message, and
 *        every other value counts as -EIO. Required.
 * seek   NULL for a sink that takes bytes front to back only (a pipe, a
 *        socket, standard output). Otherwise moves the place of the next
 *        write: Whence is SEEK_SET, SEEK_CUR or SEEK_END (of <stdio.h>),
 *        Offset relative to it; returns the new place from the start, or a
 *        negative value when it cannot move there (a negative errno value as
 *        for write). Bytes written at a place already written replace them.
 * user   handed to both as it is; the library never reads it.
 *
 * Both are called only on the thread calling tormel_open_sink,
 * tormel_write, tormel_finish or tormel_free for this recorder, and only
 * while that call runs; never from the library's own threads. Once either
 * failed, neither is called again for the recorder. After tormel_finish or
 * tormel_free returns, neither is called again, so the sink and user may
 * go then. A callback must not call into this recorder.
 */
typedef struct tormel_sink {
    int (*write)(void *user, const uint8_t *data, size_t size);
    int64_t (*seek)(void *user, int64_t offset, int whence);
    void *user;
} tormel_sink;

/*
 * As tormel_open, with the bytes of the recording going to sink instead of
 * a file. The sink is copied; its user data must live until tormel_finish
 * or tormel_free returns.
 *
 * There is no name to take the container from: options must name it with
 * format=NAME (TORMEL_E_OPTION otherwise). A sink receives one stream of
 * bytes, so a container is refused at the open, with TORMEL_E_UNSUPPORTED
 * and the reason:
 *  - when it writes several files or none of its own (hls, dash, segment,
 *    tee, image2, ...);
 *  - on a sink without seek, when it must go back to its header to finish
 *    it (avi, gxf, wtv);
 *  - on a sink without seek, MP4, MOV and their kin (ismv, 3gp, f4v, ...)
 *    when the option fragment=0 forbids fragments. Without it they are
 *    written fragmented (movflags frag_keyframe+empty_moov+default_base_moof
 *    added to the host's), which tormel_get_notes states.
 * Every rule of tormel_open still holds: no muxer that sends over the
 * network, the options as there.
 *
 * A write that fails (the write callback failed, or a seek) fails the call
 * that met it: the picture whose bytes it was (tormel_write), the header
 * (here) or the end (tormel_finish), with TORMEL_E_IO and the callback's
 * error in the message. The recorder is then closed; pictures accepted
 * before it count as accepted, but what the sink received is all it gets:
 * a stream cut where the write failed, not a finished recording.
 *
 * Returns as tormel_open. On failure nothing is left open; the sink may
 * have received the bytes written up to the failure.
 */
TORMEL_API int tormel_open_sink(tormel_recorder **recorder, const tormel_sink *sink, int32_t width, int32_t height,
                                int32_t rate_num, int32_t rate_den, const char *options);

/*
 * As tormel_open_sink with a rate given as a number, as tormel_open_fps.
 */
TORMEL_API int tormel_open_sink_fps(tormel_recorder **recorder, const tormel_sink *sink, int32_t width,
                                    int32_t height, double fps, const char *options);

/*
 * Opens a segment: pictures [first, end) of a recording of total pictures
 * (frame numbers 0 to total - 1) coded on their own, so that segments made
 * apart (on other threads, processes or machines) and joined in order with
 * tormel_join make that recording's file without coding it again.
 *
 * segment_path  NUL-terminated UTF-8 path of the local file the segment is
 *           written to: every packet with its times and flags, and in its
 *           header the stream's parameters and headers and the whole's
 *           settings (name's container, the encoder, options, size, rate).
 *           It takes that name only when tormel_finish succeeds: until then
 *           the bytes go to a file beside it ("segment_path.part-..."),
 *           removed when the segment fails, so a file at segment_path is
 *           always a complete segment.
 * name      the name of the whole's file, which is not created: its
 *           extension chooses the container as for tormel_open.
 * width, height, rate_num, rate_den, options  the whole's, as for
 *           tormel_open; every segment of one recording must be opened with
 *           the same ones (tormel_join refuses segments that differ).
 * first, end, total  0 <= first < end <= total, else TORMEL_E_ARGUMENT.
 *
 * Pictures go in with tormel_write as for tormel_open, numbered as in the
 * whole (first to end - 1; TORMEL_NEXT_FRAME starts at first); a number
 * outside the segment is refused with TORMEL_E_PICTURE. A number left out
 * is a gap in the whole as in one recording. The segment's first picture
 * is a key picture, coded from a fresh encoder. For the join to make the
 * whole's GOPs, first should be a multiple of the GOP (option g).
 *
 * The bytes of a segment depend only on its pictures and these arguments,
 * never on the machine: a segment is coded by one encoder (the option
 * encoders is taken as 1) with threads=1 unless the options fix another
 * count (threads=0 and threads=auto are taken as 1); tormel_get_notes
 * says so.
 *
 * Returns as tormel_open. tormel_finish writes the segment's end and gives
 * it its name; its failure (TORMEL_E_IO: the disk is full, the folder went)
 * leaves no file at segment_path, and so does tormel_free without
 * tormel_finish (the segment may lack pictures then), or a failure that
 * closed the recorder.
 */
TORMEL_API int tormel_open_segment(tormel_recorder **recorder, const char *segment_path, const char *name,
                                   int32_t width, int32_t height, int32_t rate_num, int32_t rate_den,
                                   int64_t first, int64_t end, int64_t total, const char *options);

/*
 * Joins segments made by tormel_open_segment into the whole's file, muxing
 * their packets in order without coding them again: the container, tags
 * and muxer settings of the whole (those the segments were opened with),
 * the times of one continuous recording (each picture's own time; the
 * decoding times one encoder would give, increasing).
 *
 * path      NUL-terminated UTF-8 path of the local file to write. Its
 *           extension does not choose the container: the segments' does.
 * segments  count paths of segment files, in the order of their pictures.
 *
 * Before anything is written, every segment's header is read and checked:
 * each must have been made with the same settings and give the same stream
 * (encoder, size, pixel format, colours, stream headers, options, rate), and
 * each must start where the one before ends, the first at picture 0, the
 * last ending at the whole's end. A segment that fails this is refused with
 * TORMEL_E_UNSUPPORTED and a message naming its index and file and the
 * difference ("segment 2 ('b.seg') was not made with the settings of
 * segment 0: encoder: 'libx265' against 'libx264'", "... a segment is
 * missing", "... the segments are out of order or overlap").
 *
 * The file is written beside path ("path.part-...") and takes its name only
 * once finished: when the join fails (a segment cut short, a full disk),
 * nothing is left at path but what was there before.
 *
 * Returns 0, or TORMEL_E_ARGUMENT (path or segments NULL, count 0, an
 * empty name), TORMEL_E_UNSUPPORTED (the checks above), TORMEL_E_IO (a
 * segment that cannot be read, or read to its end; the file that cannot be
 * written), TORMEL_E_NOMEM, or what tormel_open and tormel_finish return for
 * the whole's file. Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_join(const char *path, const char *const *segments, size_t count);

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
 *   last, a number whose time the container cannot store beside those before:
 *   a gap of more than 60000 pictures in AVI, or in MP4/MOV one of 2^28 of
 *   the file's units for a reordering encoder such as H.264, 2^31 for
 *   others); nothing changed, the recording goes on.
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
 * Returns 0, TORMEL_E_IO, TORMEL_E_ENCODER or TORMEL_E_NOMEM when the drain
 * or the trailer failed (the file is then kept as far as it was written; 0
 * only for a file whose every step succeeded), or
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
    int64_t written;          /* pictures handed to the container so far, coded: in the file as far as
                                 the container's own buffering goes. Behind "pictures" while the encoder
                                 holds pictures back; equal to it after a successful tormel_finish. */
    /* Fields are only ever added at the end, so that a host built against
       an older header still reads the fields it knows. */
} tormel_info;

/*
 * Fills *info. Returns 0, or TORMEL_E_ARGUMENT when either is NULL.
 */
TORMEL_API int tormel_get_info(const tormel_recorder *recorder, tormel_info *info);

/*
 * What the library decided for this recording beyond tormel_info, and why,
 * in English UTF-8, one decision a line ("encoders: 3 encoders of 5
 * threads, runs of 24 pictures", "encoders: one encoder", "rate control:
 * crf 21, a key picture at least every 250 pictures (the library's
 * defaults for libx264)", "rate control: bit rate 100000 bit/s, ... (the
 * host's b)"). The text belongs
 * to the recorder and lives until tormel_free; it does not change after
 * tormel_open returns. "" for NULL. Does not touch tormel_last_error.
 */
TORMEL_API const char *tormel_get_notes(const tormel_recorder *recorder);

/*
 * Checks options before any picture is known: what tormel_open would say
 * of them for a file at path, without creating or touching the file.
 *
 * path      NUL-terminated UTF-8 name; only its extension is used, to
 *           choose the container when the options name none.
 * options   as for tormel_open.
 *
 * Checked: the text's form, the library's own keys and the tags, the
 * container and the encoder by name, and every other key's name and value
 * as the encoder or the muxer takes it. Not checked: what depends on the
 * pictures' size or the rate (an encoder refusing a size or a rate), nor
 * what an encoder refuses only when it opens (such as an unknown libx264
 * preset) or a muxer only when it writes the header (the mp3 muxer's
 * refusal of video); tormel_open still reports those.
 *
 * Returns 0, or TORMEL_E_ARGUMENT (path NULL), TORMEL_E_OPTION,
 * TORMEL_E_UNSUPPORTED (the container cannot hold the encoder's video, or
 * holds no video) or TORMEL_E_NOMEM, with tormel_last_error telling why as
 * tormel_open would. Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_check_options(const char *path, const char *options);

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

/* Levels of the log, FFmpeg's own values (AV_LOG_...): the smaller, the
 * more severe. */
enum {
    TORMEL_LOG_QUIET = -8,  /* nothing */
    TORMEL_LOG_PANIC = 0,
    TORMEL_LOG_FATAL = 8,
    TORMEL_LOG_ERROR = 16,
    TORMEL_LOG_WARNING = 24,
    TORMEL_LOG_INFO = 32,   /* x264's banner, settings line and statistics; the output's description */
    TORMEL_LOG_VERBOSE = 40,
    TORMEL_LOG_DEBUG = 48,  /* x264's line for each picture */
    TORMEL_LOG_TRACE = 56
};

/* Receives one line of the log: its level (TORMEL_LOG_...), and the line in
 * FFmpeg's form ("[libx264 @ 0x55d0c2a4b5c0] using cpu capabilities: ..."),
 * NUL-terminated, without its newline, borrowed for the call only. A line
 * FFmpeg writes in parts (the output's description does) comes whole, with
 * the level of its first part. */
typedef void (*tormel_log_callback)(void *user, int level, const char *line);

/*
 * Where the messages about this interface's recordings go: the library's
 * own and FFmpeg's about the objects of those recordings (the container,
 * the file, every encoder including the parallel ones and x264 inside
 * them, the colour conversion). By default nothing is printed
 * (TORMEL_LOG_QUIET).
 *
 * level     the least severe level passed on (TORMEL_LOG_QUIET for none,
 *           TORMEL_LOG_INFO for what the ffmpeg command prints, ...). The
 *           process-wide level of av_log_set_level does not apply to these
 *           messages, and this level applies to no other.
 * callback  receives each line at level or more severe; NULL writes the
 *           lines on standard error instead. It is called from the thread
 *           the message comes from: the caller of tormel_open, tormel_write,
 *           tormel_finish or tormel_free, or a worker thread of a recording
 *           (an encoder's, the conversion's), several at the same time. It
 *           must not call the library (its own messages would come back).
 * user      handed to callback as it is.
 *
 * Takes effect for the messages from then on, of the recordings open and
 * of those opened later. When it returns, the callback set before is no
 * longer called (a call under way on another thread has ended): its user
 * data may be released.
 *
 * The host's own use of FFmpeg is left as it is: messages about objects the
 * library did not make (the host's decoders, its own files) go, with the
 * level the host set with av_log_set_level, to FFmpeg's default output
 * (standard error). To tell the two apart the library installs its own
 * callback with av_log_set_callback when it is loaded. FFmpeg cannot tell
 * which callback was installed before, so a host's callback installed
 * before the library is loaded is replaced by it, and the host's messages go
 * to standard error. A host that installs its own callback after the library
 * was loaded receives every message, the recordings' included, and this
 * setting no longer applies. Unloading the library (dlclose) installs
 * FFmpeg's default callback again. The five FF functions of tormel.h are not
 * this interface: their recordings print as FFmpeg prints.
 *
 * Returns 0, or TORMEL_E_ARGUMENT when level is below TORMEL_LOG_QUIET or
 * above TORMEL_LOG_TRACE (nothing changed then).
 * May be called from any thread at any time.
 */
TORMEL_API int tormel_set_log(int level, tormel_log_callback callback, void *user);

#ifdef __cplusplus
}
#endif

#endif /* TORMEL_RECORDER_H */
