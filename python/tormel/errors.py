"""The exceptions of the package and the library's failure codes."""

# The library's failure codes (TORMEL_E_...).
E_ARGUMENT = -1     # an argument is invalid: a size, a rate, a pixel format
E_OPTION = -2       # an option is unknown, malformed or refused
E_UNSUPPORTED = -3  # the container or encoder cannot take this recording
E_IO = -4           # the file could not be created or written
E_PICTURE = -5      # this picture was refused; the recording goes on
E_CLOSED = -6       # the recorder was closed by an earlier failure or by finishing
E_ENCODER = -7      # the encoder failed
E_NOMEM = -8        # out of memory

CODE_NAMES = {
    E_ARGUMENT: "argument", E_OPTION: "option", E_UNSUPPORTED: "unsupported", E_IO: "io",
    E_PICTURE: "picture", E_CLOSED: "closed", E_ENCODER: "encoder", E_NOMEM: "nomem",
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


class FrameError(Error, ValueError):
    """A picture was refused before anything was recorded (its type, shape,
    size or layout); the recording goes on and takes the next picture."""

    def __init__(self, reason, code=E_PICTURE):
        super().__init__(reason, code)
