"""Arrays of more than 8 bits a component, and views whose pixels do not lie
side by side: what they become for tormel_write.

uint16 arrays are read where they lie, as 16-bit layouts (gray16, rgb48,
rgba64 and their BGR orders). float32 arrays in [0, 1] are read where they
lie too, as the float layouts (grayf32, rgbf32, rgbaf32); the library scales
them with rounding. float64 arrays, float arrays in BGR order and any view
whose pixels or channels are not side by side (frame[:, ::2], Fortran
order, a slice of channels) are copied once into a buffer the Writer keeps
for its next picture. A float picture holding NaN is refused with where the
first one is; values outside [0, 1] are clipped, which the log tells once a
Writer (a warning to the "tormel" logger).
"""

from . import log
from .errors import FrameError

class Staging:
    """One Writer's buffer for the pictures that must be copied, and whether
    it told of clipped values yet."""

    def __init__(self):
        self._buffer = None
        self._warned = False

    def check_floats(self, a):
        """Refuses NaN; warns once of values outside [0, 1], which the
        library clips."""
        low, high = a.min(), a.max()
        if low != low or high != high:  # NaN spreads into min and max
            import numpy
            y, x = (int(i) for i in numpy.argwhere(numpy.isnan(a))[0][:2])
            raise FrameError(f"the picture holds NaN (the first at row {y}, column {x}): NaN is no level of light; "
                             "replace it, as numpy.nan_to_num(frame) does")
        if (low < 0 or high > 1) and not self._warned:
            self._warned = True
            log.logger.warning("a float picture holds values outside [0, 1] (from %g to %g): they are clipped "
                               "(told once a Writer)", float(low), float(high))

    def copy(self, a, dtype, channels):
        """a (HxWxC) copied into the kept buffer of dtype, C-contiguous; its
        channels taken in the order of the indexes `channels`."""
        import numpy
        shape = a.shape[:2] + (len(channels),)
        if self._buffer is None or self._buffer.shape != shape or self._buffer.dtype != dtype:
            self._buffer = numpy.empty(shape, dtype)
        if list(channels) == list(range(a.shape[2])):
            numpy.copyto(self._buffer, a, casting="same_kind")
        else:
            for c, source in enumerate(channels):
                numpy.copyto(self._buffer[..., c], a[..., source], casting="same_kind")
        return self._buffer
