"""The library's sizes for a host that scales its own pictures: the size
that the option size= gives (tormel_fit_size)."""

import ctypes

from . import _library as L
from .errors import E_ARGUMENT, error_for

_INT32 = ctypes.POINTER(ctypes.c_int32)


def fit_size(picture_size, width, height=0):
    """(width, height) that size=WIDTH (height 0: the pictures' aspect kept,
    the height rounded to the nearest even number) or size=WIDTHxHEIGHT gives
    for pictures of picture_size (width, height): for 102x480 pictures and
    width 100, (100, 470). Raises ArgumentError (a ValueError) for a size out
    of range."""
    lib = L.load()
    function = lib.tormel_fit_size
    function.restype = ctypes.c_int
    function.argtypes = [ctypes.c_int32] * 4 + [_INT32, _INT32]
    sizes = [picture_size[0], picture_size[1], width, height]
    for n in sizes:
        if isinstance(n, bool) or not hasattr(n, "__index__"):
            raise TypeError(f"size {n!r}: an integer is needed")
    if not all(-(2**31) <= n.__index__() < 2**31 for n in sizes):
        raise error_for(E_ARGUMENT, f"the sizes {sizes} do not fit in 32 bits")
    w, h = ctypes.c_int32(), ctypes.c_int32()
    if function(*[n.__index__() for n in sizes], ctypes.byref(w), ctypes.byref(h)) != 0:
        code, message = L.last_error(lib)
        raise error_for(code, message or "no such size")
    return w.value, h.value
