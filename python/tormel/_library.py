"""Finding libtormel and declaring the recorder functions for ctypes.

The library is looked for, in this order:

1. the file (or the folder holding libtormel.so.7) named by the
   environment variable TORMEL_LIBRARY;
2. the folder recorded when `cmake --install` put this package beside an
   installed library (tormel/_installed.py, written by the install rule);
3. the dynamic loader's own search (LD_LIBRARY_PATH, the loader cache,
   the system folders), first as libtormel.so.7, then under the name
   ctypes.util.find_library gives.

It is loaded once, on first use, so that `import tormel` works without it.
"""

import ctypes
import ctypes.util
import os
import threading

from . import log
from .errors import Error

SONAME = "libtormel.so.7"
ENVIRONMENT_VARIABLE = "TORMEL_LIBRARY"

# tormel_pixel_format
BGR24, RGB24, BGRA, RGBA, GRAY8 = 0, 1, 2, 3, 4
GRAY16, RGB48, BGR48, RGBA64, BGRA64 = 5, 6, 7, 8, 9  # 16 bits a component, host order
GRAYF32, RGBF32, RGBAF32 = 10, 11, 12  # 32-bit floats in [0, 1], host order

# The frame number meaning "one after the last picture".
NEXT_FRAME = -(2**63)


class Info(ctypes.Structure):
    """struct tormel_info."""

    _fields_ = [
        ("container", ctypes.c_char_p),
        ("encoder", ctypes.c_char_p),
        ("pixel_format", ctypes.c_char_p),
        ("rate_num", ctypes.c_int32),
        ("rate_den", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("pictures", ctypes.c_int64),
        ("encoders", ctypes.c_int32),
        ("written", ctypes.c_int64),
        # The library only ever adds fields at the end.
    ]


_Recorder = ctypes.c_void_p  # tormel_recorder *, opaque
_RecorderOut = ctypes.POINTER(ctypes.c_void_p)

_PROTOTYPES = {
    "tormel_open": (ctypes.c_int, [_RecorderOut, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32,
                                   ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]),
    "tormel_open_fps": (ctypes.c_int, [_RecorderOut, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32,
                                       ctypes.c_double, ctypes.c_char_p]),
    "tormel_write": (ctypes.c_int, [_Recorder, ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_int,
                                    ctypes.c_int32, ctypes.c_int32, ctypes.c_int64]),
    "tormel_write_audio": (ctypes.c_int, [_Recorder, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int,
                                          ctypes.c_int32, ctypes.c_int32]),
    "tormel_finish": (ctypes.c_int, [_Recorder]),
    "tormel_free": (None, [_Recorder]),
    "tormel_get_info": (ctypes.c_int, [_Recorder, ctypes.POINTER(Info)]),
    "tormel_check_options": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
    "tormel_last_error": (ctypes.c_char_p, []),
    "tormel_last_error_code": (ctypes.c_int, []),
    "tormel_set_log": (ctypes.c_int, [ctypes.c_int, log.CALLBACK, ctypes.c_void_p]),
}

_lock = threading.Lock()
_library = None


def _candidates():
    """(description, name or path) pairs to try, in order."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        # Only the named library: a wrong setting must not quietly load another.
        path = os.path.join(named, SONAME) if os.path.isdir(named) else named
        return [(f"{ENVIRONMENT_VARIABLE}={named}", path)]
    found = []
    try:
        from . import _installed
        found.append(("the installed library",
                      os.path.join(os.path.dirname(__file__), _installed.LIBRARY_DIR, SONAME)))
    except ImportError:
        pass
    found.append(("the dynamic loader", SONAME))
    other = ctypes.util.find_library("tormel")
    if other and other != SONAME:
        found.append(("ctypes.util.find_library", other))
    return found


def _declare(lib, where):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise Error(f"{where} has no {name}: a libtormel with the recorder interface is needed") from None
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load():
    """The loaded library with its functions declared; raises Error when
    no usable library is found."""
    global _library
    with _lock:
        if _library is None:
            tried = []
            for description, name in _candidates():
                try:
                    lib = ctypes.CDLL(name)
                except OSError as e:
                    tried.append(f"{description} ({name}): {e}")
                    continue
                _library = _declare(lib, name)
                break
            else:
                raise Error("libtormel not found; install it or set " + ENVIRONMENT_VARIABLE +
                            " to its path. Tried: " + "; ".join(tried))
        return _library


def last_error(lib):
    """(code, message) of the calling thread's last failure."""
    message = lib.tormel_last_error()
    return lib.tormel_last_error_code(), (message or b"").decode("utf-8", "replace")
