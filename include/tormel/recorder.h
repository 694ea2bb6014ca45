/**
 * \file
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

/** Failure codes. */
enum {
    TORMEL_OK = 0,
    TORMEL_E_ARGUMENT = -1,    /**< an argument is invalid: NULL, a size, a rate, a pixel format */
    TORMEL_E_OPTION = -2,      /**< an option is unknown, malformed or refused by the encoder or muxer */
    TORMEL_E_UNSUPPORTED = -3, /**< the container or encoder cannot take this recording (no video, size, rate) */
    TORMEL_E_IO = -4,          /**< the file could not be created or written (the message names the cause) */
    TORMEL_E_PICTURE = -5,     /**< this picture was refused: its size or number; the recording goes on */
    TORMEL_E_CLOSED = -6,      /**< the recorder was closed by an earlier failure or by tormel_finish */
    TORMEL_E_ENCODER = -7,     /**< the encoder failed */
    TORMEL_E_NOMEM = -8,       /**< out of memory */
    TORMEL_E_HOST = -9         /**< the host's picture operations failed (FFAddFrame: SetPixelFormat, a NULL
                                  row); the recording was finished with the pictures before and closed */
};

/** Pixel layouts of tormel_write, the components in this order: one byte
 * each for the first five, 16 bits each in the host's byte order (uint16_t,
 * 0 .. 65535) for the next five, a 32-bit float each in the host's order
 * (float, 0 .. 1) for the last three. Alpha is ignored in every layout. Each
 * has a name for the option layout= of tormel_open, given after it.
 * Pictures of more than 8 bits keep their depth as far as the encoder's
 * pixel format has it; that format is chosen at the open, for the layout
 * named there (see layout= of tormel_open). Floats are scaled with rounding
 * to 16 bits (to 8 for an encoder of 8 bits), values below 0 taken as 0,
 * above 1 as 1, NaN as 0. */
typedef enum tormel_pixel_format {
    TORMEL_BGR24 = 0,   /**< blue, green, red; "bgr24" */
    TORMEL_RGB24 = 1,   /**< red, green, blue; "rgb24" */
    TORMEL_BGRA = 2,    /**< blue, green, red, alpha; "bgra" */
    TORMEL_RGBA = 3,    /**< red, green, blue, alpha; "rgba" */
    TORMEL_GRAY8 = 4,   /**< grey, full range; "gray" */
    TORMEL_GRAY16 = 5,  /**< grey, 16 bits, full range; "gray16" */
    TORMEL_RGB48 = 6,   /**< red, green, blue, 16 bits each; "rgb48" */
    TORMEL_BGR48 = 7,   /**< blue, green, red, 16 bits each; "bgr48" */
    TORMEL_RGBA64 = 8,  /**< red, green, blue, alpha, 16 bits each; "rgba64" */
    TORMEL_BGRA64 = 9,  /**< blue, green, red, alpha, 16 bits each; "bgra64" */
    TORMEL_GRAYF32 = 10, /**< grey, a float; "grayf32" */
    TORMEL_RGBF32 = 11, /**< red, green, blue, a float each; "rgbf32" */
    TORMEL_RGBAF32 = 12 /**< red, green, blue, alpha, a float each; "rgbaf32" */
} tormel_pixel_format;

/** Sample layouts of tormel_write_audio: interleaved, in host byte order. */
typedef enum tormel_sample_format {
    TORMEL_SAMPLES_S16 = 0, /**< signed 16-bit integers */
    TORMEL_SAMPLES_F32 = 1  /**< 32-bit floats, full scale -1 to 1 */
} tormel_sample_format;

/** The frame number that means "one after the last picture" (0 first). */
#define TORMEL_NEXT_FRAME INT64_MIN

/** One recording: a video file (or a sink's stream) being written. */
typedef struct tormel_recorder tormel_recorder;

/**
 * Opens a recording and writes its header.
 *
 * \param recorder where the new recorder is stored; *recorder is set to NULL on
 *           failure. The caller releases it with tormel_free.
 * \param path NUL-terminated UTF-8 path of a local file. A name such as
 *           "pipe:1" or "tcp://host/x.mp4" is an ordinary file name.
 * \param width,height size of the pictures handed to tormel_write: positive.
 *           An odd size is coded as it is where the encoder and its pixel
 *           format take it (MJPEG, FFV1, PNG, raw video, MPEG-4, VP8, VP9,
 *           AV1, and any encoder in a pixel format without subsampled
 *           chroma, 4:4:4 or RGB), else padded to even (see the option
 *           pad). The encoded size is set by the "size" option.
 * \param rate_num,rate_den the exact rate in pictures per second, both positive.
 *           An encoder with a fixed list of rates gets the nearest listed
 *           rate (unless "fit_rate=0").
 * \param options NULL, "" or FFmpeg's "key=value:key2=value2" form (":" inside a
 *           value is written "\:" or the value quoted, 'a:b'); empty
 *           entries (":crf=20::g=6:") are skipped. The library's own keys:
 *             codec=NAME     encoder by name (libx264, mpeg4, rawvideo, ...)
 *             format=NAME    container by name instead of the extension
 *             size=WxH       encoded size (1 to 65536 each); pictures are
 *                            scaled into it with their aspect kept, centred
 *                            on black; size=W keeps the aspect (height
 *                            rounded to even), as tormel_fit_size gives
 *             pad=auto|1|0   an odd width or height: auto (the default)
 *                            codes it as it is where the encoder and its
 *                            pixel format take it, else pads it to even by
 *                            repeating the last column or row; 1 pads every
 *                            odd size; 0 refuses an odd size of the
 *                            pictures (TORMEL_E_ARGUMENT) or of size=
 *                            (TORMEL_E_OPTION). A padding is a line of
 *                            tormel_get_notes ("size: 65x49 padded to
 *                            66x50, ..."), and tormel_info gives the
 *                            padded size. Players show the padded size.
 *             time_base=N/D  the frame numbers of tormel_write are times in
 *                            units of N/D seconds (both 1 to 2^31 - 1),
 *                            increasing, spaced as the host likes (variable
 *                            rates: 0, 33, 70, 100, 1000 at 1/1000); the rate
 *                            given is the stream's nominal rate for players,
 *                            and the duration of the last picture. Refused
 *                            at the open (TORMEL_E_UNSUPPORTED, with the
 *                            reason) for an encoder with a fixed list of
 *                            rates (MPEG-1/2), for a container that stores
 *                            no times, for AVI at a unit finer than one
 *                            picture at the rate (AVI's only timing is its
 *                            rate), and for a container whose own unit is
 *                            coarser than N/D (GIF's 1/100 s, Matroska's
 *                            1/1000 s at 1/90000). A line of tormel_get_notes
 *                            states it.
 *             fit_rate=0|1   0: fail when the encoder cannot take the rate
 *                            exactly instead of fitting it (default 1)
 *             encoders=K     parallel encoders for closed-GOP encoders
 *                            (0: chosen by the library, 1: one encoder):
 *                            libx264, libx265 without x265-params (its
 *                            runs then have closed GOPs and no key
 *                            pictures at scene cuts), libvpx-vp9, and
 *                            MPEG-1/2/4 part 2 with closed GOPs; the
 *                            library chooses several only for libx264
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
 *             layout=NAME    the layout the pictures will come in (a name
 *                            of tormel_pixel_format: gray16, rgb48, ...),
 *                            for an encoder's pixel format of their depth.
 *                            Without it, or for a layout of 8 bits, the
 *                            encoder codes 8 bits. For a layout of more
 *                            (16-bit and float ones), unless pixel_format
 *                            is given: a lossless encoder (ffv1, png, tiff)
 *                            codes the picture's own model at 16 bits where
 *                            it has it (gray16le, gbrp16le, rgb48be, ...;
 *                            alpha is not recorded), any other the 8-bit
 *                            choice's model at the least depth above 8 it
 *                            has (yuv420p10le for libx264, libx265,
 *                            libvpx-vp9, libaom-av1, libsvtav1; ProRes
 *                            codes 10 bits anyway). An encoder without
 *                            such a format (mpeg4, mjpeg, ...) gets the
 *                            pictures reduced to 8 bits, each component v
 *                            as v / 257 rounded to the nearest. Either is
 *                            a line of tormel_get_notes ("pixels: gray16
 *                            pictures kept at 16 bits (gray16le)").
 *                            Pictures of any layout are still taken.
 *             audio=FILE     a sound track: the first audio stream of FILE
 *                            (a local file only: WAV, FLAC, MP3, Ogg, M4A,
 *                            the audio of a video...), its first sample at
 *                            the time of picture 0, read and encoded on a
 *                            thread of its own. A file that cannot be read
 *                            or has no audio fails the open with
 *                            TORMEL_E_OPTION and the reason.
 *             audio_codec=NAME  the sound track's encoder (default the
 *                            container's: aac for mp4 and mov, libopus for
 *                            webm, libvorbis for mkv and ogg, mp2 for ts
 *                            and mpg, libmp3lame for avi); copy: the
 *                            file's packets as they are, when the container
 *                            can hold them (else TORMEL_E_UNSUPPORTED)
 *             audio_bitrate=N  bits per second, or Nk (default 128k, Opus
 *                            96k; half for one channel)
 *             audio_rate=N, audio_channels=N  a sound track of samples from
 *                            the host (tormel_write_audio) in place of a
 *                            file, encoded at N samples per second (1 to
 *                            768000) and N channels (1 to 64, default 2)
 *             audio_length=video|audio|longest  where the sound track ends:
 *                            with the pictures, cut or with silence added
 *                            (default); with the file; with the longer of
 *                            both, silence added. A copied sound track is
 *                            cut at a packet and never padded.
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
 * \return 0, or TORMEL_E_ARGUMENT (an empty path among them),
 * TORMEL_E_OPTION, TORMEL_E_UNSUPPORTED (also an encoder that cannot start
 * its threads because the process's limit on threads is reached; the
 * message says so), TORMEL_E_IO, TORMEL_E_NOMEM, or TORMEL_E_ENCODER when
 * the encoder opened but gave stream headers it cannot have meant (an
 * allocation failed inside it unreported). On failure nothing is left open;
 * a file created before the failure is removed.
 */
TORMEL_API int tormel_open(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                           int32_t rate_num, int32_t rate_den, const char *options);

/**
 * As tormel_open with a rate given as a number.
 *
 * \param recorder,path,width,height,options as for tormel_open.
 * \param fps the rate in pictures per second: positive and finite, made an
 *           exact fraction within 1e-6 as FFwFileName does.
 * \return as tormel_open (TORMEL_E_ARGUMENT for a rate not positive and
 * finite).
 */
TORMEL_API int tormel_open_fps(tormel_recorder **recorder, const char *path, int32_t width, int32_t height,
                               double fps, const char *options);

/**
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
    /** Takes the next size bytes at data (see write above); 0 when it took them all. */
    int (*write)(void *user, const uint8_t *data, size_t size);
    /** Moves the place of the next write (see seek above); NULL without seek. */
    int64_t (*seek)(void *user, int64_t offset, int whence);
    /** Handed to write and seek as it is. */
    void *user;
} tormel_sink;

/**
 * As tormel_open, with the bytes of the recording going to sink instead of
 * a file.
 *
 * \param recorder,width,height,rate_num,rate_den,options as for tormel_open.
 * \param sink where the bytes go. It is copied; its user data must live
 *           until tormel_finish or tormel_free returns.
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
 * \return as tormel_open. On failure nothing is left open; the sink may
 * have received the bytes written up to the failure.
 */
TORMEL_API int tormel_open_sink(tormel_recorder **recorder, const tormel_sink *sink, int32_t width, int32_t height,
                                int32_t rate_num, int32_t rate_den, const char *options);

/**
 * As tormel_open_sink with a rate given as a number, as tormel_open_fps.
 *
 * \param recorder,sink,width,height,options as for tormel_open_sink.
 * \param fps the rate in pictures per second, as for tormel_open_fps.
 * \return as tormel_open_sink.
 */
TORMEL_API int tormel_open_sink_fps(tormel_recorder **recorder, const tormel_sink *sink, int32_t width,
                                    int32_t height, double fps, const char *options);

/**
 * Opens a segment: pictures [first, end) of a recording of total pictures
 * (frame numbers 0 to total - 1) coded on their own, so that segments made
 * apart (on other threads, processes or machines) and joined in order with
 * tormel_join make that recording's file without coding it again.
 *
 * \param recorder where the new recorder is stored (NULL on failure);
 *           released with tormel_free.
 * \param segment_path NUL-terminated UTF-8 path of the local file the segment is
 *           written to: every packet with its times and flags, and in its
 *           header the stream's parameters and headers and the whole's
 *           settings (name's container, the encoder, options, size, rate).
 *           It takes that name only when tormel_finish succeeds: until then
 *           the bytes go to a file beside it ("segment_path.part-..."),
 *           removed when the segment fails, so a file at segment_path is
 *           always a complete segment.
 * \param name the name of the whole's file, which is not created: its
 *           extension chooses the container as for tormel_open.
 * \param width,height,rate_num,rate_den,options the whole's, as for
 *           tormel_open; every segment of one recording must be opened with
 *           the same ones (tormel_join refuses segments that differ).
 * \param first,end,total 0 <= first < end <= total, else TORMEL_E_ARGUMENT.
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
 * \return as tormel_open. tormel_finish writes the segment's end and gives
 * it its name; its failure (TORMEL_E_IO: the disk is full, the folder went)
 * leaves no file at segment_path, and so does tormel_free without
 * tormel_finish (the segment may lack pictures then), or a failure that
 * closed the recorder.
 */
TORMEL_API int tormel_open_segment(tormel_recorder **recorder, const char *segment_path, const char *name,
                                   int32_t width, int32_t height, int32_t rate_num, int32_t rate_den,
                                   int64_t first, int64_t end, int64_t total, const char *options);

/**
 * Joins segments made by tormel_open_segment into the whole's file, muxing
 * their packets in order without coding them again: the container, tags
 * and muxer settings of the whole (those the segments were opened with),
 * the times of one continuous recording (each picture's own time; the
 * decoding times one encoder would give, increasing).
 *
 * \param path NUL-terminated UTF-8 path of the local file to write. Its
 *           extension does not choose the container: the segments' does.
 * \param segments count paths of segment files, in the order of their pictures.
 * \param count the number of segments.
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
 * \return 0, or TORMEL_E_ARGUMENT (path or segments NULL, count 0, an
 * empty name), TORMEL_E_UNSUPPORTED (the checks above), TORMEL_E_IO (a
 * segment that cannot be read, or read to its end; the file that cannot be
 * written), TORMEL_E_NOMEM, or what tormel_open and tormel_finish return for
 * the whole's file. Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_join(const char *path, const char *const *segments, size_t count);

/**
 * Records one picture.
 *
 * \param recorder the recording, open or closed.
 * \param pixels the top row's first byte; borrowed for the call only. Exactly
 *           width * (bytes per pixel) bytes of each of the height rows are
 *           read, nothing before or after them. No alignment is needed,
 *           for the 16-bit and float layouts either.
 * \param stride bytes from the start of one row to the start of the row below:
 *           at least the row's length in magnitude; negative for pictures
 *           stored bottom-up (pixels then points to the top row, the
 *           highest in memory).
 * \param format the layout of the pixels (tormel_pixel_format); any of them,
 *           whatever layout= of tormel_open said. Pictures of more than 8
 *           bits into an encoder's format of 8 (no layout= given for them)
 *           are reduced with rounding.
 * \param width,height the picture's size: the size given to tormel_open.
 * \param frame the picture's number, its time in pictures from the start; it
 *           must be greater than the last one; TORMEL_NEXT_FRAME for the
 *           number after the last (0 for the first picture). With the
 *           option time_base, the picture's time in that unit, greater than
 *           the last; TORMEL_NEXT_FRAME then is one picture at the rate
 *           after the last (0 first). Either way within the 32-bit range.
 *
 * \return 0 when the picture was accepted.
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

/**
 * Records samples of the sound track, for a recording opened with
 * audio_rate= (and no audio=). The samples follow each other: the first
 * one handed over is at the time of picture 0, and each call's samples
 * come after the last call's. Samples and pictures may come in any order
 * while the samples run no more than 10 s ahead of the pictures; the
 * encoder takes them as far as the pictures reach, and the muxer
 * interleaves both by time. At tormel_finish the sound track is cut or
 * filled with silence as audio_length says.
 *
 * \param recorder the recording, opened with audio_rate=.
 * \param samples count * channels values, interleaved (left, right, left...);
 *           borrowed for the call only. May be NULL when count is 0.
 * \param count samples per channel; 0 takes nothing.
 * \param format their layout (tormel_sample_format).
 * \param rate samples per second (1 to 768000); converted to the sound
 *           track's rate when it differs.
 * \param channels 1 to 64; mixed to the sound track's channels when they
 *           differ. Rate, format and channels may change from one call to
 *           the next.
 *
 * \return 0, or:
 * TORMEL_E_ARGUMENT: refused, nothing taken, the recording goes on (no
 *   sound track from the host, a format, rate, channel count or count not
 *   taken, samples NULL, samples more than 10 s ahead of the pictures, a
 *   conversion libswresample cannot make).
 * TORMEL_E_CLOSED: the recorder was closed earlier.
 * TORMEL_E_ENCODER, TORMEL_E_IO, TORMEL_E_NOMEM: a step failed; the
 *   recording is closed, finished as far as it went.
 * Threading as tormel_write: the recorder's one thread at a time.
 */
TORMEL_API int tormel_write_audio(tormel_recorder *recorder, const void *samples, int64_t count,
                                  tormel_sample_format format, int32_t rate, int32_t channels);

/**
 * Finishes the file: the encoder hands over what it still holds, the
 * trailer is written and the file closed. The recorder is closed after it,
 * whatever the result; tormel_get_info still answers.
 *
 * \param recorder the recording.
 *
 * \return 0, TORMEL_E_IO, TORMEL_E_ENCODER or TORMEL_E_NOMEM when the drain
 * or the trailer failed (the file is then kept as far as it was written; 0
 * only for a file whose every step succeeded), or
 * TORMEL_E_CLOSED when the recorder was already closed (0 again for a
 * recorder closed by tormel_finish, so a second call is harmless).
 */
TORMEL_API int tormel_finish(tormel_recorder *recorder);

/**
 * Finishes the file if still open (its result is lost: call tormel_finish
 * first to see it) and releases everything.
 *
 * \param recorder the recording; NULL does nothing.
 */
TORMEL_API void tormel_free(tormel_recorder *recorder);

/** What a recorder chose. The strings belong to the recorder and live until
 * tormel_free. */
typedef struct tormel_info {
    const char *container;    /**< the muxer's short name: "mp4", "matroska", "avi", ... */
    const char *encoder;      /**< the encoder's name: "libx264", "mpeg4", "rawvideo", ... */
    const char *pixel_format; /**< the encoder's pixel format: "yuv420p", ... */
    int32_t rate_num;         /**< the rate written, in pictures per second: rate_num / rate_den */
    int32_t rate_den;         /**< the rate's denominator */
    int32_t width;            /**< the encoded width */
    int32_t height;           /**< the encoded height */
    int64_t pictures;         /**< pictures accepted so far */
    int32_t encoders;         /**< encoders working in parallel (1: one) */
    int64_t written;          /**< pictures handed to the container so far, coded: in the file as far as
                                 the container's own buffering goes. Behind "pictures" while the encoder
                                 holds pictures back; equal to it after a successful tormel_finish. */
    /* Fields are only ever added at the end, so that a host built against
       an older header still reads the fields it knows. */
} tormel_info;

/**
 * Tells what a recorder chose.
 *
 * \param recorder the recording, open or finished.
 * \param info filled with the recorder's choices and counts.
 * \return 0, or TORMEL_E_ARGUMENT when either is NULL.
 */
TORMEL_API int tormel_get_info(const tormel_recorder *recorder, tormel_info *info);

/**
 * What the library decided for this recording beyond tormel_info, and why,
 * in English UTF-8, one decision a line ("encoders: 3 encoders of 5
 * threads, runs of 24 pictures", "encoders: one encoder", "rate control:
 * crf 21, a key picture at least every 250 pictures (the library's
 * defaults for libx264)", "rate control: bit rate 100000 bit/s, ... (the
 * host's b)"). Does not touch tormel_last_error.
 *
 * \param recorder the recording.
 * \return the text, which belongs to the recorder and lives until
 * tormel_free; it does not change after tormel_open returns. "" for NULL.
 */
TORMEL_API const char *tormel_get_notes(const tormel_recorder *recorder);

/**
 * Checks options before any picture is known: what tormel_open would say
 * of them for a file at path, without creating or touching the file.
 *
 * \param path NUL-terminated UTF-8 name; only its extension is used, to
 *           choose the container when the options name none.
 * \param options as for tormel_open.
 *
 * Checked: the text's form, the library's own keys and the tags, the
 * container and the encoder by name, and every other key's name and value
 * as the encoder or the muxer takes it. Not checked: what depends on the
 * pictures' size or the rate (an encoder refusing a size or a rate), nor
 * what an encoder refuses only when it opens (such as an unknown libx264
 * preset) or a muxer only when it writes the header (the mp3 muxer's
 * refusal of video); tormel_open still reports those.
 *
 * \return 0, or TORMEL_E_ARGUMENT (path NULL), TORMEL_E_OPTION,
 * TORMEL_E_UNSUPPORTED (the container cannot hold the encoder's video, or
 * holds no video) or TORMEL_E_NOMEM, with tormel_last_error telling why as
 * tormel_open would. Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_check_options(const char *path, const char *options);

/**
 * The encoded size that the option size=WIDTH (height 0) or
 * size=WIDTHxHEIGHT gives for pictures of in_width x in_height, for a host
 * that sizes its pictures itself and wants the library's sizes (the tormel
 * command's --size, the Python package).
 *
 * An odd size is allowed: a recording codes it as it is where the encoder
 * and its pixel format take it, else padded (see the option pad).
 *
 * \param in_width,in_height the pictures' size, both positive.
 * \param width the width asked for, 1 to 65536.
 * \param height the height asked for, 1 to 65536; or 0 for the height that
 *           keeps the pictures' aspect at that width, rounded to the nearest
 *           even number (at least 2): 100 for 102x480 pictures gives 100x470.
 * \param out_width,out_height receive the size; unchanged on failure.
 * \return 0, or TORMEL_E_ARGUMENT (a size out of range, a height for the
 * aspect above 65536, an output NULL) with the reason in tormel_last_error.
 * Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_fit_size(int32_t in_width, int32_t in_height, int32_t width, int32_t height,
                               int32_t *out_width, int32_t *out_height);

/** A rectangle inside a picture: its top-left corner and size, in pixels. */
typedef struct tormel_area {
    int32_t x;      /**< left column */
    int32_t y;      /**< top row */
    int32_t width;  /**< width in pixels */
    int32_t height; /**< height in pixels */
} tormel_area;

/**
 * Where a picture of in_width x in_height lies when it is scaled into a
 * picture of width x height with its aspect kept and centred, as the option
 * size scales pictures (for RGB; a subsampled encoder's format rounds to its
 * chroma units): the side that fills the picture at its full length, the
 * other rounded to the nearest pixel (at least 1), the corner at half of the
 * space left, rounded down. The rest is for the host to fill (black, for
 * the library).
 *
 * \param in_width,in_height the picture's size, positive.
 * \param width,height the size it is scaled into, positive.
 * \param area receives the rectangle, unchanged on failure.
 * \return 0, or TORMEL_E_ARGUMENT (a size not positive, area NULL).
 * Callable from any thread; keeps nothing.
 */
TORMEL_API int tormel_fit_area(int32_t in_width, int32_t in_height, int32_t width, int32_t height,
                               tormel_area *area);

/**
 * The length of the sound track an audio file gives (option audio=): its
 * first audio stream decoded to the end and its samples counted, so that a
 * host can fit the pictures to it with an exact rate (pictures * rate /
 * samples pictures per second).
 *
 * \param path NUL-terminated UTF-8 name of a local file (never a URL: a name
 *          such as "http://..." is a file name here).
 * \param samples receives the count of samples (per channel).
 * \param rate receives the samples per second of the stream.
 * \return 0, or TORMEL_E_ARGUMENT (an argument NULL), TORMEL_E_OPTION (the
 * file cannot be read, has no audio stream or its audio cannot be decoded;
 * the message says which), TORMEL_E_NOMEM, with tormel_last_error telling
 * why; *samples and *rate are then unchanged. Callable from any thread;
 * keeps nothing.
 */
TORMEL_API int tormel_audio_length(const char *path, int64_t *samples, int32_t *rate);

/**
 * Tells why the calling thread's last call failed: every function of this
 * header and the five FF functions of tormel.h (so a host of those can ask
 * why a call failed) leave their message.
 *
 * \return the message, in English UTF-8; "" when the last call succeeded.
 * The text is the thread's own and stays valid until that thread's next
 * call into the library.
 */
TORMEL_API const char *tormel_last_error(void);

/** The code of the calling thread's last failure.
 * \return TORMEL_E_...; 0 when the last call succeeded. */
TORMEL_API int tormel_last_error_code(void);

/** Levels of the log, FFmpeg's own values (AV_LOG_...): the smaller, the
 * more severe. */
enum {
    TORMEL_LOG_QUIET = -8,  /**< nothing */
    TORMEL_LOG_PANIC = 0,
    TORMEL_LOG_FATAL = 8,
    TORMEL_LOG_ERROR = 16,
    TORMEL_LOG_WARNING = 24,
    TORMEL_LOG_INFO = 32,   /**< x264's banner, settings line and statistics; the output's description */
    TORMEL_LOG_VERBOSE = 40,
    TORMEL_LOG_DEBUG = 48,  /**< x264's line for each picture */
    TORMEL_LOG_TRACE = 56
};

/** Receives one line of the log: its level (TORMEL_LOG_...), and the line in
 * FFmpeg's form ("[libx264 @ 0x55d0c2a4b5c0] using cpu capabilities: ..."),
 * NUL-terminated, without its newline, borrowed for the call only. A line
 * FFmpeg writes in parts (the output's description does) comes whole, with
 * the level of its first part. */
typedef void (*tormel_log_callback)(void *user, int level, const char *line);

/**
 * Where the messages about this interface's recordings go: the library's
 * own and FFmpeg's about the objects of those recordings (the container,
 * the file, every encoder including the parallel ones and x264 inside
 * them, the colour conversion). By default nothing is printed
 * (TORMEL_LOG_QUIET).
 *
 * \param level the least severe level passed on (TORMEL_LOG_QUIET for none,
 *           TORMEL_LOG_INFO for what the ffmpeg command prints, ...). The
 *           process-wide level of av_log_set_level does not apply to these
 *           messages, and this level applies to no other.
 * \param callback receives each line at level or more severe; NULL writes the
 *           lines on standard error instead. It is called from the thread
 *           the message comes from: the caller of tormel_open, tormel_write,
 *           tormel_finish or tormel_free, or a worker thread of a recording
 *           (an encoder's, the conversion's), several at the same time. It
 *           must not call the library (its own messages would come back).
 * \param user handed to callback as it is.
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
 * \return 0, or TORMEL_E_ARGUMENT when level is below TORMEL_LOG_QUIET or
 * above TORMEL_LOG_TRACE (nothing changed then).
 * May be called from any thread at any time.
 */
TORMEL_API int tormel_set_log(int level, tormel_log_callback callback, void *user);

#ifdef __cplusplus
}
#endif

#endif /* TORMEL_RECORDER_H */
