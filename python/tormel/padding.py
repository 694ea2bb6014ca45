"""Pictures of an odd size made even (Writer(pad=True)): a copy one column
and/or one row larger, the last column and row repeated, as the tormel
command pads its pictures."""

import ctypes

from .frames import Picture, bytes_per_pixel


def even_size(width, height):
    return width + (width & 1), height + (height & 1)


class Padder:
    """Copies pictures of one odd size into one buffer of the even size,
    reused for every picture of the recording (whatever their layout)."""

    def __init__(self, width, height):
        self.width, self.height = even_size(width, height)
        self.buffer = ctypes.create_string_buffer(self.width * self.height * 4)  # the widest layout

    def pad(self, p):
        """The Picture p (of the odd size, any stride) copied and padded."""
        bpp = bytes_per_pixel(p.format)
        if len(self.buffer) < self.width * self.height * bpp:  # a layout wider than any before
            self.buffer = ctypes.create_string_buffer(self.width * self.height * bpp)
        base = ctypes.addressof(self.buffer)
        row = self.width * bpp
        source_row = p.width * bpp
        for y in range(p.height):
            target = base + y * row
            ctypes.memmove(target, p.address + y * p.stride, source_row)
            if self.width != p.width:
                ctypes.memmove(target + source_row, target + source_row - bpp, bpp)
        if self.height != p.height:
            last = base + (p.height - 1) * row
            ctypes.memmove(last + row, last, row)
        return Picture(base, row, p.format, self.width, self.height, (self.buffer, p.keep))
