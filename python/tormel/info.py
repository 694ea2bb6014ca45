"""What a recording chose, as tormel_get_info tells it."""

from dataclasses import dataclass
from fractions import Fraction


@dataclass(frozen=True)
class Info:
    container: str     # the muxer's short name: "mp4", "matroska", "avi", ...
    encoder: str       # the encoder's name: "libx264", "mpeg4", "rawvideo", ...
    pixel_format: str  # the encoder's pixel format: "yuv420p", ...
    rate: Fraction     # the rate written, in pictures per second (None if unknown)
    width: int         # the encoded size
    height: int
    pictures: int      # pictures accepted so far
    encoders: int      # encoders working in parallel (1: one)
    written: int       # pictures coded and handed to the file so far (behind `pictures` while the
                       # encoder holds some back; equal to it once the file is finished)

    @classmethod
    def from_struct(cls, s):
        text = lambda b: (b or b"").decode("utf-8", "replace")
        rate = Fraction(s.rate_num, s.rate_den) if s.rate_den > 0 else None
        return cls(text(s.container), text(s.encoder), text(s.pixel_format), rate,
                   s.width, s.height, s.pictures, s.encoders, s.written)
