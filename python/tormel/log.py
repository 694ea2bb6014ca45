"""The library's messages about the package's recordings, to the logger
named "tormel" (logging.getLogger("tormel")).

FFmpeg's levels become logging's: panic and fatal CRITICAL, error ERROR,
warning WARNING; info (x264's banner, its settings line and statistics, the
output's description) DEBUG, as it tells nothing a user must act on; verbose,
debug and trace TRACE (5, below DEBUG). The library passes on what the
logger would handle, as its level (and logging.disable) stand when a Writer
opens its file. Without a handler set up, logging shows warnings and worse
on standard error.
"""

import atexit
import ctypes
import logging
import threading

logger = logging.getLogger("tormel")

TRACE = 5

# tormel_set_log's levels (FFmpeg's), most verbose first.
_QUIET, _PANIC, _FATAL, _ERROR, _WARNING, _INFO, _VERBOSE, _DEBUG, _TRACE = -8, 0, 8, 16, 24, 32, 40, 48, 56

CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)


def python_level(level):
    """logging's level for one of the library's."""
    if level <= _FATAL:
        return logging.CRITICAL
    if level <= _ERROR:
        return logging.ERROR
    if level <= _WARNING:
        return logging.WARNING
    if level <= _INFO:
        return logging.DEBUG
    return TRACE


def _deliver(user, level, line):
    # Called from the library's threads (ctypes takes the GIL); nothing may
    # escape into the library.
    try:
        logger.log(python_level(level), "%s", line.decode("utf-8", "replace"))
    except Exception:
        pass


# Kept for the life of the process: the library may call it from any thread.
_callback = CALLBACK(_deliver)
_lock = threading.Lock()
_set = None  # the level last given to the library


def _library_level():
    for level in (_TRACE, _INFO, _WARNING, _ERROR, _FATAL):
        if logger.isEnabledFor(python_level(level)):
            return level
    return _QUIET


def _quiet(lib):
    global _set
    with _lock:
        lib.tormel_set_log(_QUIET, CALLBACK(), None)  # CALLBACK(): NULL
        _set = _QUIET


def follow_logger(lib):
    """Has lib pass on what the logger now handles."""
    global _set
    wanted = _library_level()
    with _lock:
        if wanted == _set:
            return
        if _set is None:
            # Before the interpreter goes: no call into it from a thread
            # still recording then.
            atexit.register(_quiet, lib)
        lib.tormel_set_log(wanted, _callback, None)
        _set = wanted
