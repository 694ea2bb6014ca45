"""What a picture handed to Writer.write is, in the terms of tormel_write:
the address of its top row, the row stride, the pixel layout and the size.

Nothing is copied for numpy arrays whose pixels lie side by side in each row
and for writable buffers: the library reads the caller's rows where they
lie, during the call only. The copies made are: a PIL image (its pixels are
read out with tobytes), a read-only buffer that is not bytes when numpy is
missing, a picture padded to an even size, and the arrays tormel.pixels
copies (float64, float in BGR order, pixels not side by side).
"""

import ctypes
import sys
from collections import namedtuple

from . import _library as L
from .errors import FrameError, E_ARGUMENT
from .pixels import Staging

# name -> (tormel_pixel_format, bytes per pixel); the names are those of the
# library's option layout= too.
PIXEL_FORMATS = {
    "rgb24": (L.RGB24, 3),
    "bgr24": (L.BGR24, 3),
    "rgba": (L.RGBA, 4),
    "bgra": (L.BGRA, 4),
    "gray": (L.GRAY8, 1),
    "gray16": (L.GRAY16, 2),
    "rgb48": (L.RGB48, 6),
    "bgr48": (L.BGR48, 6),
    "rgba64": (L.RGBA64, 8),
    "bgra64": (L.BGRA64, 8),
    "grayf32": (L.GRAYF32, 4),
    "rgbf32": (L.RGBF32, 12),
    "rgbaf32": (L.RGBAF32, 16),
}
_BYTES_PER_PIXEL = {code: size for code, size in PIXEL_FORMATS.values()}
_FORMAT_NAMES = {code: name for name, (code, _) in PIXEL_FORMATS.items()}
# Layouts of more than 8 bits a component: the recording is opened for them.
DEEP_FORMATS = {code for name, (code, _) in PIXEL_FORMATS.items() if name[-2:] in ("16", "48", "64", "32")}

# channel order -> {channels: pixel format}, for uint8 arrays
ORDERS = {
    "rgb": {3: "rgb24", 4: "rgba", 1: "gray"},
    "bgr": {3: "bgr24", 4: "bgra", 1: "gray"},
}
# The same for uint16 and for float arrays (no BGR float layout: such arrays
# are copied in RGB order).
_DEEP_ORDERS = {
    "uint16": {"rgb": {3: "rgb48", 4: "rgba64", 1: "gray16"}, "bgr": {3: "bgr48", 4: "bgra64", 1: "gray16"}},
    "float": {"rgb": {3: "rgbf32", 4: "rgbaf32", 1: "grayf32"}, "bgr": {3: "rgbf32", 4: "rgbaf32", 1: "grayf32"}},
}
# Three-channel layouts and the one of the other order.
_SWAPPED = {L.RGB24: L.BGR24, L.BGR24: L.RGB24, L.RGB48: L.BGR48, L.BGR48: L.RGB48}

# PIL modes taken as they are; any other 8-bit mode is converted to RGB.
_PIL_MODES = {"RGB": "rgb24", "RGBA": "rgba", "RGBX": "rgba", "L": "gray"}
_PIL_SIXTEEN_BITS = ("I;16", "I;16B", "I;16L", "I;16N")  # grey, taken as a uint16 array
_PIL_REFUSED = ("I", "F")

# address: int, stride: bytes from one row to the next (negative: bottom-up
# in memory), format: tormel_pixel_format, keep: what must stay alive while
# the library reads the rows.
Picture = namedtuple("Picture", "address stride format width height keep")


def format_name(code):
    return _FORMAT_NAMES[code]


def check_order(order):
    if order not in ORDERS:
        raise ValueError(f"order {order!r}: 'rgb' or 'bgr'")
    return order


def _format_for(pixel_format):
    try:
        return PIXEL_FORMATS[pixel_format]
    except (KeyError, TypeError):
        raise FrameError(f"pixel format {pixel_format!r} is not one of {', '.join(PIXEL_FORMATS)}",
                         E_ARGUMENT) from None


def _is_numpy(frame):
    numpy = sys.modules.get("numpy")  # never imported for a caller who has no arrays
    return numpy is not None and isinstance(frame, numpy.ndarray)


def _is_pil(frame):
    return any(c.__module__.startswith("PIL.") and c.__name__ == "Image" for c in type(frame).__mro__)


def _orders_for(dtype):
    if dtype.name == "uint8":
        return ORDERS
    if dtype.name == "uint16":
        return _DEEP_ORDERS["uint16"]
    if dtype.name in ("float32", "float64"):
        return _DEEP_ORDERS["float"]
    raise FrameError(f"a {dtype.name} array is not a picture: uint8, uint16, or float32 or float64 (0 to 1) "
                     "pixels are needed")


def from_array(a, order, pixel_format=None, staging=None):
    """A numpy array: HxW (grey), HxWx1, HxWx3 or HxWx4, of uint8, uint16,
    float32 or float64 (0 to 1). A view whose pixels are not side by side,
    float64 and float in BGR order are copied into staging's buffer (a new
    Staging when None)."""
    orders = _orders_for(a.dtype)
    if a.ndim == 2:
        a = a[:, :, None]
    if a.ndim != 3 or a.shape[2] not in (1, 3, 4):
        raise FrameError(f"an array of shape {a.shape} is not a picture: "
                         "HxW (grey), HxWx3 (RGB or BGR) or HxWx4 (RGBA or BGRA) is needed")
    height, width, channels = a.shape
    if height == 0 or width == 0:
        raise FrameError(f"an array of shape {a.shape} holds no pixels")
    name = pixel_format or orders[order][channels]
    code, size = _format_for(name)
    item = 4 if a.dtype.kind == "f" else a.dtype.itemsize  # floats go as float32
    if size != channels * item:
        raise FrameError(f"pixel format {name!r} has {size} bytes a pixel, the {a.dtype.name} array "
                         f"{channels * a.dtype.itemsize}")
    staging = staging or Staging()
    if a.dtype.kind == "f":
        staging.check_floats(a)
    address = a.ctypes.data
    row_stride, pixel_stride, channel_stride = a.strides
    side_by_side = pixel_stride == channels * item and (channels == 1 or channel_stride == item)
    if (channels == 3 and channel_stride == -item and pixel_stride == 3 * item and code in _SWAPPED
            and a.dtype.kind != "f" and a.dtype.isnative):
        # frame[..., ::-1]: the channels reversed in place, so the memory
        # holds the other order, starting two components before the view.
        address -= 2 * item
        code = _SWAPPED[code]
    elif (not side_by_side or not a.dtype.isnative or a.dtype.name == "float64"
          or (a.dtype.kind == "f" and order == "bgr" and channels > 1)):
        # Copied, in the machine's byte order (a PIL I;16B image's array is
        # big-endian), floats as float32, float BGR as RGB.
        reorder = order == "bgr" and a.dtype.kind == "f" and channels > 1 and pixel_format is None
        channel_order = ([2, 1, 0, 3][:channels]) if reorder else list(range(channels))
        a = staging.copy(a, "float32" if a.dtype.kind == "f" else a.dtype.name, channel_order)
        address, row_stride = a.ctypes.data, a.strides[0]
    if abs(row_stride) < width * channels * item:
        raise FrameError(f"rows overlap (row stride {row_stride} for rows of {width * channels * item} bytes)")
    return Picture(address, row_stride, code, width, height, a)


def from_pil(image, staging=None):
    """A PIL image: RGB, RGBA, RGBX and L as they are, the 16-bit grey modes
    (I;16 and its byte orders) as 16-bit grey, other 8-bit modes converted to
    RGB; the 32-bit modes I and F refused."""
    mode = image.mode
    if mode in _PIL_SIXTEEN_BITS:
        import numpy
        return from_array(numpy.asarray(image), "rgb", None, staging)
    if mode in _PIL_REFUSED:
        raise FrameError(f"a PIL image of mode {mode} is not a picture: 8-bit modes or I;16 are needed")
    if mode not in _PIL_MODES:
        image, mode = image.convert("RGB"), "RGB"
    code, size = PIXEL_FORMATS[_PIL_MODES[mode]]
    width, height = image.size
    if width == 0 or height == 0:
        raise FrameError(f"a PIL image of {width}x{height} holds no pixels")
    data = image.tobytes()
    return Picture(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value, width * size, code,
                   width, height, data)


def _buffer_address(data):
    """(address, length, what to keep) of a buffer without copying it, but for
    a read-only buffer other than bytes when numpy is missing."""
    if isinstance(data, bytes):
        return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value, len(data), data
    view = memoryview(data).cast("B")
    if not view.readonly:
        array = (ctypes.c_char * len(view)).from_buffer(view)
        return ctypes.addressof(array), len(view), (view, array)
    try:
        import numpy
    except ImportError:
        copy = bytes(view)
        return ctypes.cast(ctypes.c_char_p(copy), ctypes.c_void_p).value, len(copy), copy
    array = numpy.frombuffer(view, numpy.uint8)
    return array.ctypes.data, len(view), array


def from_bytes(data, pixel_format, size, stride):
    """bytes, bytearray, memoryview or any buffer: rows top first of
    pixel_format, size=(width, height), stride bytes apart (default: the
    row's length)."""
    if pixel_format is None or size is None:
        raise FrameError("a picture given as bytes needs pixel_format= and size=(width, height)", E_ARGUMENT)
    code, bpp = _format_for(pixel_format)
    try:
        width, height = (int(v) for v in size)
    except (TypeError, ValueError):
        raise FrameError(f"size {size!r}: (width, height) is needed", E_ARGUMENT) from None
    if width <= 0 or height <= 0:
        raise FrameError(f"size {width}x{height}: both must be positive", E_ARGUMENT)
    row = width * bpp
    stride = row if stride is None else int(stride)
    if stride < row:
        raise FrameError(f"stride {stride} is shorter than a row of {width} {pixel_format} pixels ({row} bytes)",
                         E_ARGUMENT)
    address, length, keep = _buffer_address(data)
    needed = stride * (height - 1) + row
    if length < needed:
        raise FrameError(f"{length} bytes are too few for {height} rows of {row} bytes, {stride} apart "
                         f"({needed} needed)")
    return Picture(address, stride, code, width, height, keep)


def picture(frame, order, pixel_format=None, size=None, stride=None, staging=None):
    """The Picture of any accepted input; staging (tormel.pixels.Staging)
    keeps the buffer of the arrays that must be copied."""
    if _is_numpy(frame):
        if size is not None or stride is not None:
            raise FrameError("size= and stride= are for bytes: an array has its own", E_ARGUMENT)
        return from_array(frame, order, pixel_format, staging)
    if _is_pil(frame):
        if pixel_format is not None or size is not None or stride is not None:
            raise FrameError("pixel_format=, size= and stride= are for bytes: a PIL image has its own", E_ARGUMENT)
        return from_pil(frame, staging)
    if isinstance(frame, memoryview) and frame.ndim in (2, 3) and size is None and stride is None:
        # A shaped buffer, such as matplotlib's buffer_rgba(): an array of
        # its own shape and strides, the same memory.
        import numpy
        return from_array(numpy.asarray(frame), order, pixel_format, staging)
    if isinstance(frame, (bytes, bytearray, memoryview)):
        return from_bytes(frame, pixel_format, size, stride)
    raise FrameError(f"a {type(frame).__name__} is not a picture: a numpy array, a PIL image or bytes "
                     "(with pixel_format= and size=) is needed", E_ARGUMENT)


def bytes_per_pixel(code):
    return _BYTES_PER_PIXEL[code]
