"""The exceptions of the package and the library's failure codes.

Every exception the package raises for a recording is a tormel.Error. Each
failure code has a class of its own, which is also the builtin exception a
Python user expects for that kind of failure:

    ArgumentError, OptionError,   also ValueError: a value was refused
    UnsupportedError, FrameError
    FileError                     also OSError, with errno when the cause is
                                  known: the file could not be created or
                                  written (a missing folder, a full disk);
                                  also FileNotFoundError, PermissionError,
                                  ... for their errno, as OSError is
    OutOfMemoryError              also MemoryError
    ClosedError, EncoderError     only tormel.Error
"""

import errno as _errno
import os

# The library's failure codes (TORMEL_E_...).
E_ARGUMENT = -1     # an argument is invalid: a size, a rate, a pixel format
E_OPTION = -2       # an option is unknown, malformed or refused
E_UNSUPPORTED = -3  # the container or encoder cannot take this recording
E_IO = -4           # the file could not be created or written
E_PICTURE = -5      # this picture was refused; the recording goes on
E_CLOSED = -6       # the recorder was closed by an earlier failure or by finishing
E_ENCODER = -7      # the encoder failed
E_NOMEM = -8        # out of memory
E_HOST = -9         # the host's picture operations failed (the five exports only)

CODE_NAMES = {
    E_ARGUMENT: "argument", E_OPTION: "option", E_UNSUPPORTED: "unsupported", E_IO: "io",
    E_PICTURE: "picture", E_CLOSED: "closed", E_ENCODER: "encoder", E_NOMEM: "nomem",
    E_HOST: "host",
}


class Error(Exception):
    """A recording failed or refused something.

    code    the library's failure code (one of the E_ constants), or None
            when the failure is the package's own (no library found).
    reason  why, in the library's words (tormel_last_error) when the library
            refused, otherwise the package's.
    """

    def __init__(self, reason, code=None):
        super().__init__(reason)
        self.reason = reason
        self.code = code

    def __str__(self):
        if self.code in CODE_NAMES:
            return f"{self.reason} [{CODE_NAMES[self.code]}]"
        return self.reason


class ArgumentError(Error, ValueError):
    """An argument was refused: a size, a rate, a pixel format."""

    def __init__(self, reason, code=E_ARGUMENT):
        super().__init__(reason, code)


class OptionError(Error, ValueError):
    """An option is unknown, malformed or refused by the encoder or muxer."""

    def __init__(self, reason, code=E_OPTION):
        super().__init__(reason, code)


class UnsupportedError(Error, ValueError):
    """The container or encoder cannot take this recording (no video, the
    size, the rate)."""

    def __init__(self, reason, code=E_UNSUPPORTED):
        super().__init__(reason, code)


class FrameError(Error, ValueError):
    """A picture was refused before anything was recorded (its type, shape,
    size or layout); the recording goes on and takes the next picture."""

    def __init__(self, reason, code=E_PICTURE):
        super().__init__(reason, code)


class FileError(Error, OSError):
    """The file could not be created or written.

    errno     the system's error number (errno.ENOENT, errno.ENOSPC, ...),
              or None when the cause is not one of the system's.
    strerror  the system's words for errno, or None.
    filename  the file or folder concerned, or None.

    As for OSError, an errno of one of Python's subclasses of OSError makes
    the error one of those too: FileNotFoundError for ENOENT,
    PermissionError for EACCES, ...
    """

    def __new__(cls, reason, code=E_IO, errno=None, filename=None):
        if cls is FileError:
            cls = _FILE_ERRORS.get(_given_or_read(errno, reason), FileError)
        return super().__new__(cls, reason)

    def __init__(self, reason, code=E_IO, errno=None, filename=None):
        super().__init__(reason, code)
        errno = _given_or_read(errno, reason)
        self.errno = errno
        self.strerror = os.strerror(errno) if errno is not None else None
        self.filename = filename


def _file_error(builtin):
    # A FileError that is also one of Python's subclasses of OSError; it
    # shows as a FileError.
    return type("FileError", (FileError, builtin), {"__module__": __name__, "__doc__": FileError.__doc__})


# The errno values Python gives a subclass of OSError, as it does for open().
_FILE_ERRORS = {}
for _builtin, _numbers in ((FileNotFoundError, [_errno.ENOENT]), (FileExistsError, [_errno.EEXIST]),
                           (IsADirectoryError, [_errno.EISDIR]), (NotADirectoryError, [_errno.ENOTDIR]),
                           (PermissionError, [_errno.EACCES, _errno.EPERM])):
    _class = _file_error(_builtin)
    _FILE_ERRORS.update(dict.fromkeys(_numbers, _class))


class ClosedError(Error):
    """The recorder was closed by an earlier failure or by finishing."""

    def __init__(self, reason, code=E_CLOSED):
        super().__init__(reason, code)


class EncoderError(Error):
    """The encoder failed."""

    def __init__(self, reason, code=E_ENCODER):
        super().__init__(reason, code)


class OutOfMemoryError(Error, MemoryError):
    """The library ran out of memory."""

    def __init__(self, reason, code=E_NOMEM):
        super().__init__(reason, code)


class HostError(Error):
    """The host's picture operations failed (the five exports only)."""

    def __init__(self, reason, code=E_HOST):
        super().__init__(reason, code)


# The class of each failure code; a code not listed (a newer library's) is a
# plain Error.
CLASSES = {
    E_ARGUMENT: ArgumentError, E_OPTION: OptionError, E_UNSUPPORTED: UnsupportedError, E_IO: FileError,
    E_PICTURE: FrameError, E_CLOSED: ClosedError, E_ENCODER: EncoderError, E_NOMEM: OutOfMemoryError,
    E_HOST: HostError,
}


def error_for(code, reason, filename=None):
    """The exception for a failure code of the library (0 or None: the
    package's own failure, a plain Error); filename goes to a FileError."""
    cls = CLASSES.get(code)
    if cls is None:
        return Error(reason, code or None)
    if cls is FileError:
        return FileError(reason, code, filename=filename)
    return cls(reason, code)


def _given_or_read(errno, reason):
    return errno if errno is not None else errno_of(reason)


def errno_of(reason):
    """The error number whose words end the library's reason, as FFmpeg
    writes a system failure ("cannot create 'x.mp4': Permission denied",
    "... (No space left on device)"), or ENOENT for the library's own "the
    folder '...' does not exist"; None when there is none."""
    text = reason.rstrip(")")
    if text.endswith("does not exist"):
        return _errno.ENOENT
    best = None
    for number in sorted(_errno.errorcode):
        words = os.strerror(number)
        if text.endswith(words) and (best is None or len(words) > len(os.strerror(best))):
            best = number
    return best
