"""Writer: one video file being written, over tormel_open, tormel_write,
tormel_finish and tormel_free."""

import ctypes
import errno
import os
import threading
import weakref

from . import _library as L
from . import audio
from . import frames
from . import log
from . import pixels
from . import sink
from . import timing
from .errors import ClosedError, Error, FileError, FrameError, E_ARGUMENT, E_CLOSED, E_PICTURE, error_for
from .info import Info
from .options import merge, option_string
from .rate import rate as parse_rate


def _raise_last(lib, what, path):
    """Raises the library's last failure; a refused picture (coded as an
    argument or a picture) is a FrameError, the recording goes on."""
    code, message = L.last_error(lib)
    reason = message or f"{what} failed"
    if code in (E_ARGUMENT, E_PICTURE):
        raise FrameError(reason, code)
    raise error_for(code, reason, path)


def _output_path(path):
    """The path as bytes for the library, with its folder checked now: a
    missing folder is reported when the Writer is made, not at the first
    picture."""
    raw = os.fsencode(os.fspath(path))
    if b"\0" in raw:
        raise ValueError(f"path {path!r} holds a NUL character")
    if not raw:
        raise ValueError("the path is empty")
    folder = os.path.dirname(raw) or b"."
    if not os.path.isdir(folder):
        raise FileError(f"the folder {os.fsdecode(folder)!r} of {os.fsdecode(raw)!r} does not exist",
                        errno=errno.ENOENT, filename=os.fsdecode(folder))
    if os.path.isdir(raw):
        raise FileError(f"{os.fsdecode(raw)!r} is a folder", errno=errno.EISDIR, filename=os.fsdecode(raw))
    return raw


class Progress:
    """Where the pictures written are told: nowhere, a function, or a bar
    with an update method (tqdm)."""

    def __init__(self, target):
        if target is not None and not hasattr(target, "update") and not callable(target):
            raise TypeError(f"progress: a function or a bar with an update method is needed, "
                            f"not {type(target).__name__}")
        self._target = target
        self._told = 0

    @property
    def wanted(self):
        return self._target is not None

    def tell(self, written):
        if self._target is None or written == self._told:
            return
        done, self._told = written - self._told, written
        if hasattr(self._target, "update"):
            self._target.update(done)
        else:
            self._target(written)


class Writer:
    """Writes pictures into one video file.

        with tormel.Writer("out.mp4", fps=30, crf=20) as w:
            for frame in frames:
                w.write(frame)

    path     the file; its extension chooses the container (and so the
             encoder) unless the options say otherwise. Its folder must exist:
             a FileError (an OSError, errno ENOENT) at once otherwise.
             Or a binary file object (anything with write; seek and tell
             used when it has them and seekable() does not say no):
             io.BytesIO, open(..., "wb"), sys.stdout.buffer, a socket's
             makefile("wb"). The container must then be named (format=
             "mp4", "matroska", "mpegts", "webm", ...). Without seek, MP4 and
             MOV are written fragmented, and containers that must go back
             to their header (AVI) are refused; see tormel.sink for the
             callbacks' rules. A text file is a TypeError.
    fps      pictures per second: an int or a fractions.Fraction is used
             exactly (Fraction(30000, 1001)); a float is made an exact
             fraction within 1e-6 (29.97 gives 2997/100). An encoder with a
             fixed list of rates gets the nearest one unless fit_rate=0.
    order    "rgb" (default) or "bgr": the channel order of 3- and
             4-channel arrays (OpenCV's arrays are "bgr").
    pad      None (default): a picture of an odd width or height is
             recorded at its size where the encoder codes it (MJPEG, FFV1,
             PNG, raw, 4:4:4, ...), else padded to even by the library, its
             last column or row repeated (the size coded is in info and the
             notes). True: always padded to even. False: refused.
    time_base  None (default): the index of each write is its number in
             pictures at fps. A unit of time, a fractions.Fraction, an int
             or "N/D" ("1/1000"): each picture's time is then given in
             seconds with write(frame, t=...) or as an index in that unit,
             increasing, any spacing; fps stays the nominal rate players
             are told. A container that cannot keep times in that unit
             (AVI, GIF's 1/100 s at a finer unit) is refused at the first
             picture with its reason.
    progress None, a function or a tqdm bar: told the pictures written to
             the file after each write and at close(). A function is called
             with that number (an int); a bar (anything with an update
             method, such as tqdm.tqdm(total=n)) gets update() with the
             pictures written since the last call. Pictures written lag
             the pictures handed over while the encoder holds some back.
             An exception it raises comes out of write() or close(), the
             picture recorded.
    options  a dict of encoder and muxer options; any other keyword is one
             too: codec="libx264", format="matroska", size="1280x720",
             crf=20, preset="fast", g=60, pixel_format="yuv444p",
             movflags="+faststart", encoders=1, fit_rate=0, and the tags
             title=, comment=, artist=, creation_time= ("now" or
             "2024-05-01T12:00:00Z") and tag.NAME= (through options=).
             Values may be str, int, float, bool or bytes and hold any
             character; a tag must be UTF-8 text.
             Colours: colorspace="bt709", color_range="pc" (full range),
             color_primaries, color_trc set the conversion and the file's
             tags together, the others following; by default BT.709 for
             pictures at least 1280 wide or more than 576 high, BT.601
             below, limited range (see tormel_open in tormel/recorder.h).

    The options are checked when the Writer is made: an unknown name, a
    value the encoder or the muxer refuses, a container or encoder FFmpeg
    does not have, or a tag that is not UTF-8 raises OptionError or
    UnsupportedError (ValueErrors) here, and no file is created. The file
    itself is created at the first picture, whose size becomes the
    recording's; what depends on that size or on the rate (an encoder
    refusing them), or what an encoder refuses only when it opens (an
    unknown libx264 preset) or a muxer only when it writes the header, is
    reported then. A Writer that got no
    picture creates no file. Leaving the `with` block (or close())
    finishes the file, also when an exception ends the block.

    One Writer may be used from several threads: its calls take turns.
    Distinct Writers record in parallel; the library's work runs without
    the GIL.
    """

    def __init__(self, path, fps=25, *, order="rgb", pad=None, time_base=None, progress=None, options=None,
                 **keywords):
        self._sink = sink.FileSink(path) if sink.is_file_object(path) else None
        self.path = self._sink.name if self._sink else os.fspath(path)
        self._path = None if self._sink else _output_path(path)
        self._rate = parse_rate(fps)
        self._order = frames.check_order(order)
        self._pad = None if pad is None else bool(pad)
        self._time_base = None if time_base is None else timing.time_base(time_base)
        self._progress = Progress(progress)
        if self._pad is not None:
            keywords["pad"] = self._pad
        if self._time_base is not None:
            keywords["time_base"] = timing.option_text(self._time_base)
        merged = merge(options, keywords)
        self._options = option_string(merged)
        self._layout_given = "layout" in merged
        self._staging = pixels.Staging()  # the buffer of the pictures copied, kept for the next
        self._samples_taken = "audio_rate" in merged  # a sound track from write_audio
        self._pending_audio = []  # write_audio's blocks before the first picture opens the recording
        self._lib = L.load()
        # A file object has no name: the container comes from format=, and
        # the options are checked as for a file of no extension.
        checked = self._path if self._path is not None else b"stream"
        if self._lib.tormel_check_options(checked, self._options) != 0:
            code, message = L.last_error(self._lib)
            raise error_for(code, message or "the options were refused", self.path)
        self._lock = threading.Lock()
        self._recorder = None     # ctypes.c_void_p once open
        self._release = None      # finalizer that frees the recorder
        self._size = None         # (width, height) of the pictures handed in
        self._final_info = None
        self._closed = False

    # -- the recording -----------------------------------------------------

    def _opening_options(self, code):
        """The options, with layout= of the first picture when it has more
        than 8 bits a component and the caller named none: the encoder then
        keeps the depth it can."""
        if self._layout_given or code not in frames.DEEP_FORMATS:
            return self._options
        layout = b"layout=" + frames.format_name(code).encode()
        return self._options + b":" + layout if self._options else layout

    def _open(self, width, height, code):
        if (width | height) & 1 and self._pad is False:
            raise FrameError(f"the picture is {width}x{height}: with pad=False a video needs an even width and "
                             "height; pass pad=True to repeat the last column or row, or crop the pictures")
        recorder = ctypes.c_void_p()
        log.follow_logger(self._lib)
        number, denominator = self._rate
        options = self._opening_options(code)
        if self._sink:
            rc = self._sink.open(self._lib, ctypes.byref(recorder), width, height, self._rate,
                                 options)
        elif denominator is None:
            rc = self._lib.tormel_open_fps(ctypes.byref(recorder), self._path, width, height,
                                           number, options)
        else:
            rc = self._lib.tormel_open(ctypes.byref(recorder), self._path, width, height,
                                       number, denominator, options)
        if rc != 0:
            code, message = L.last_error(self._lib)
            if self._sink:
                self._sink.raise_failure(code, message or f"opening {self.path!r} failed")
            raise error_for(code, message or f"opening {self.path!r} failed", self.path)
        self._recorder = recorder
        # The file object's callbacks live as long as the recorder.
        self._release = weakref.finalize(self, sink.free, self._lib, recorder, self._sink)
        self._size = (width, height)

    def write(self, frame, index=None, *, t=None, order=None, pixel_format=None, size=None, stride=None):
        """Records one picture.

        frame         a numpy array: HxW (grey), HxWx3, HxWx4, of uint8,
                      uint16 (all 16 bits used) or float32/float64 (0 to 1;
                      values outside are clipped, which the log tells once;
                      NaN is refused). Its rows may be strided or bottom-up
                      (frame[::-1]), its channels reversed (frame[..., ::-1]):
                      read where it lies, not copied. Any other view
                      (frame[:, ::2], Fortran order, a slice of channels),
                      float64 and float in BGR order are copied once into a
                      buffer the Writer keeps for the next picture.
                      When the first picture has more than 8 bits a
                      component, the recording is opened for it (the option
                      layout=, unless given): the encoder keeps the depth it
                      can (16 bits in ffv1, png, tiff; 10 in libx264,
                      libx265, libvpx-vp9, libaom-av1, prores_ks), others
                      get the pictures rounded to 8 bits; info.pixel_format
                      tells which.
                      Or a PIL image (RGB, RGBA, L as they are, other 8-bit
                      modes converted to RGB).
                      Or bytes (any buffer) with pixel_format= and size=.
        index         the picture's number, its time in pictures from the
                      start; it must be greater than the last one. Default:
                      one after the last (0 first). With a time_base, the
                      picture's time in that unit (default: one picture at
                      fps after the last).
        t             with a time_base, the picture's time in seconds (an
                      int, a float or a Fraction), in place of index:
                      rounded to the nearest unit.
        order         "rgb" or "bgr" for this picture instead of the Writer's.
        pixel_format  "rgb24", "bgr24", "rgba", "bgra", "gray", "gray16",
                      "rgb48", "bgr48", "rgba64", "bgra64" (16 bits a
                      component, the machine's byte order), "grayf32",
                      "rgbf32", "rgbaf32" (floats): the layout of bytes; for
                      arrays it overrides `order`.
        size          (width, height) of bytes.
        stride        bytes from one row of bytes to the next (default: the
                      row's length).

        Raises FrameError, a ValueError (the recording goes on), for a
        picture that is refused: its type, shape, size (another than the
        first picture's) or layout, or an index not greater than the last.
        At the first picture, which opens the recording, what the library
        refuses for the pictures' size or the rate, or at the encoder's
        open, raises UnsupportedError, OptionError or ArgumentError
        (ValueErrors), a file that cannot be created a FileError (an OSError
        with errno); the options alone were checked when the Writer was
        made. Raises a tormel.Error when the
        recording failed (the pictures before are kept in a finished file):
        FileError for a write failure such as a full disk, EncoderError,
        OutOfMemoryError (a MemoryError); ClosedError when it was closed.
        """
        p = frames.picture(frame, order or self._order, pixel_format, size, stride, self._staging)
        if t is not None:
            if index is not None:
                raise TypeError("give the picture's index or its time t, not both")
            if self._time_base is None:
                raise FrameError(f"t={t!r}: a time in seconds needs the Writer's time_base "
                                 "(Writer(..., time_base=Fraction(1, 1000)))", E_ARGUMENT)
            index = timing.units(t, self._time_base)
        if index is None:
            number = L.NEXT_FRAME
        elif isinstance(index, bool) or not hasattr(index, "__index__"):
            raise FrameError(f"index {index!r}: an integer is needed", E_ARGUMENT)
        else:
            number = index.__index__()
            if not -(2**63) < number < 2**63:
                raise FrameError(f"index {number} does not fit in 64 bits", E_ARGUMENT)
        with self._lock:
            if self._closed:
                raise ClosedError(f"the Writer of {self.path!r} is closed")
            if self._recorder is None:
                self._open(p.width, p.height, p.format)
            elif (p.width, p.height) != self._size:
                w, h = self._size
                raise FrameError(f"the picture is {p.width}x{p.height} but the recording's pictures are "
                                 f"{w}x{h} (the size of the first)")
            if self._pending_audio:
                pending, self._pending_audio = self._pending_audio, []
                for block in pending:
                    self._write_block(block)
            rc = self._lib.tormel_write(self._recorder, p.address, p.stride, p.format, p.width, p.height, number)
            if rc != 0:
                if self._sink and self._sink.error is not None:
                    code, message = L.last_error(self._lib)
                    self._sink.raise_failure(code, message or "recording the picture failed")
                _raise_last(self._lib, "recording the picture", self.path)
            if self._progress.wanted:
                self._progress.tell(self._read_info().written)

    def write_audio(self, samples, rate, channels=None):
        """Records samples of the sound track, for a Writer made with
        audio_rate=N (and audio_channels=N, default 2): they follow the
        samples before, the first at the time of picture 0.

        samples   a numpy array of int16, float32 or float64 (-1 to 1):
                  samples, or samples x channels; or bytes of interleaved
                  16-bit samples in host order
        rate      their samples per second; converted to audio_rate
        channels  for a 1-dimensional array or bytes holding several
                  channels interleaved (default 1)

        Samples may come before the pictures by up to 10 s. Raises
        ArgumentError for samples not taken (nothing recorded), as the
        library does for samples too far ahead of the pictures."""
        block = audio.Block(samples, rate, channels)
        if not self._samples_taken:
            raise audio.ArgumentError("the Writer takes no samples: make it with audio_rate=N")
        with self._lock:
            if self._closed:
                raise ClosedError(f"the Writer of {self.path!r} is closed")
            if self._recorder is None:
                ahead = sum(b.seconds for b in self._pending_audio) + block.seconds
                if ahead > audio.MOST_AHEAD:
                    raise audio.ArgumentError(f"the samples would run more than {audio.MOST_AHEAD} s ahead of the "
                                              "pictures: hand over pictures first")
                self._pending_audio.append(block)
                return
            self._write_block(block)

    def _write_block(self, block):
        rc = self._lib.tormel_write_audio(self._recorder, block.address, block.count, block.format, block.rate,
                                          block.channels)
        if rc != 0:
            _raise_last(self._lib, "recording the samples", self.path)

    def close(self):
        """Finishes the file and releases the recording; a second call does
        nothing. Raises a tormel.Error when finishing failed (the file is kept
        as far as it was written): FileError (an OSError) when the end could
        not be written, EncoderError, OutOfMemoryError."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            if self._recorder is None:
                return
            rc = self._lib.tormel_finish(self._recorder)
            failure = L.last_error(self._lib) if rc != 0 else None
            self._final_info = self._read_info()
            self._release()  # tormel_free, once
            self._recorder = None
            if failure and rc != E_CLOSED:
                code, message = failure
                if self._sink:
                    self._sink.raise_failure(code, message or f"finishing {self.path!r} failed")
                raise error_for(code, message or f"finishing {self.path!r} failed", self.path)
            self._progress.tell(self._final_info.written)

    def _read_info(self):
        info = L.Info()
        if self._lib.tormel_get_info(self._recorder, ctypes.byref(info)) != 0:
            _raise_last(self._lib, "tormel_get_info", self.path)
        return Info.from_struct(info)

    # -- what it tells -----------------------------------------------------

    @property
    def info(self):
        """What the recording chose (container, encoder, pixel format, rate,
        encoded size, pictures so far, encoders): an Info, or None before the
        first picture. After close() the last figures stay."""
        with self._lock:
            if self._recorder is not None:
                return self._read_info()
            return self._final_info

    @property
    def size(self):
        """(width, height) of the pictures, set by the first; None before."""
        return self._size

    @property
    def closed(self):
        return self._closed

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None:
            self.close()
            return
        try:
            self.close()  # keep what was recorded; the exception that ended the block is the one to see
        except Error:
            pass

    def __repr__(self):
        state = "closed" if self._closed else "open" if self._recorder is not None else "no picture yet"
        return f"<tormel.Writer {self.path!r} {state}>"
