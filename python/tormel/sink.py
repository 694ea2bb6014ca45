"""Recording into a Python file object instead of a path: tormel_open_sink
with callbacks that call the object's write (and seek, when it has one).

Anything with write(bytes) serves: io.BytesIO, an open binary file,
sys.stdout.buffer, a socket's makefile("wb"). It is written from the thread
calling the Writer's write() and close() only (never from the library's own
threads), while that call runs. An exception raised by its write or seek
stops the recording; the Writer's call then raises a tormel.Error chained to
it (raise ... from exc), or the exception itself when it is not an
Exception (KeyboardInterrupt, SystemExit).
"""

import ctypes
import errno
import io
import os

from .errors import error_for

# int (*write)(void *user, const uint8_t *data, size_t size)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t)
# int64_t (*seek)(void *user, int64_t offset, int whence)
SEEK = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)


class _Sink(ctypes.Structure):
    """struct tormel_sink."""

    _fields_ = [("write", WRITE), ("seek", SEEK), ("user", ctypes.c_void_p)]


_PROTOTYPES = {
    "tormel_open_sink": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_Sink), ctypes.c_int32,
                                        ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]),
    "tormel_open_sink_fps": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_Sink),
                                            ctypes.c_int32, ctypes.c_int32, ctypes.c_double, ctypes.c_char_p]),
}


def is_file_object(target):
    """True for what is written as a file object rather than opened as a
    path: anything with a write method that is not a path."""
    return not isinstance(target, (str, bytes, os.PathLike)) and callable(getattr(target, "write", None))


def _seekable(file):
    """Whether the object can seek: its seekable() when it has one (a pipe's
    file says False), else whether it has seek and tell."""
    seekable = getattr(file, "seekable", None)
    if callable(seekable):
        try:
            return bool(seekable())
        except (OSError, ValueError):
            return False
    return callable(getattr(file, "seek", None)) and callable(getattr(file, "tell", None))


def _status(exc):
    """The negative errno the library is told for an exception."""
    number = getattr(exc, "errno", None)
    return -number if isinstance(number, int) and 0 < number < 4096 else -errno.EIO


def name_of(file):
    """The file object in messages: its name when it has one, else its type."""
    name = getattr(file, "name", None)
    if isinstance(name, (str, bytes)):
        return os.fsdecode(name)
    return f"<{type(file).__name__}>"


class FileSink:
    """The callbacks of one recording into the file object File; they live
    as long as this object, which the Writer keeps until tormel_free."""

    def __init__(self, file):
        if isinstance(file, io.TextIOBase):
            raise TypeError(f"{name_of(file)} is a text file: a video is bytes; give its binary file "
                            "(sys.stdout.buffer, open(..., 'wb'))")
        self.file = file
        self.name = name_of(file)
        self.seekable = _seekable(file)
        self.error = None  # the first exception the file object raised
        self._write = WRITE(self._on_write)
        self._seek = SEEK(self._on_seek) if self.seekable else SEEK()  # NULL: front to back
        self.struct = _Sink(self._write, self._seek, None)

    def _failed(self, exc):
        if self.error is None:
            self.error = exc
        return _status(exc)

    def _on_write(self, _user, data, size):
        try:
            rest = memoryview(ctypes.string_at(data, size))
            while rest:
                written = self.file.write(rest)
                if written is None:  # a non-blocking raw file that took nothing
                    raise BlockingIOError(errno.EAGAIN, "the file object took no bytes (non-blocking)")
                if written >= len(rest):
                    break
                rest = rest[written:]
            return 0
        except BaseException as exc:  # noqa: B902 - kept and raised again after the library's call
            return self._failed(exc)

    def _on_seek(self, _user, offset, whence):
        try:
            place = self.file.seek(offset, whence)
            return self.file.tell() if place is None else place
        except BaseException as exc:  # noqa: B902
            return self._failed(exc)

    def open(self, lib, recorder_ref, width, height, rate, options):
        """tormel_open_sink or tormel_open_sink_fps for rate (numerator,
        denominator or None); returns the library's result."""
        declare(lib)
        number, denominator = rate
        if denominator is None:
            return lib.tormel_open_sink_fps(recorder_ref, ctypes.byref(self.struct), width, height, number, options)
        return lib.tormel_open_sink(recorder_ref, ctypes.byref(self.struct), width, height, number, denominator,
                                    options)

    def raise_failure(self, code, reason):
        """Raises the failure of a call that returned code: chained to the
        file object's exception when it raised one."""
        exc, self.error = self.error, None
        if exc is None:
            raise error_for(code, reason, self.name)
        if not isinstance(exc, Exception):
            raise exc
        raise error_for(code, f"{reason} ({type(exc).__name__}: {exc})", self.name) from exc


def declare(lib):
    """Declares the sink functions of the loaded library (once)."""
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


def free(lib, recorder, _sink):
    """tormel_free, for the Writer's finalizer: _sink is kept alive until
    the recorder, which may still call it, is gone."""
    lib.tormel_free(recorder)
