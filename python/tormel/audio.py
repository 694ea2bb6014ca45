"""Samples of a sound track from the host: numpy arrays (or bytes) as
tormel_write_audio takes them, interleaved 16-bit integers or 32-bit floats."""

import sys

from .errors import ArgumentError

SAMPLES_S16 = 0  # tormel_sample_format
SAMPLES_F32 = 1

# Seconds of samples a Writer keeps before its first picture opens the
# recording: the library takes samples no further ahead of the pictures.
MOST_AHEAD = 10


class Block:
    """One call's samples: the array kept alive while the library reads it,
    its address, the count per channel, the layout, the rate, the channels."""

    def __init__(self, samples, rate, channels=None):
        if isinstance(rate, bool) or not hasattr(rate, "__index__") or not 1 <= rate.__index__() <= 768000:
            raise ArgumentError(f"the sample rate {rate!r} is not a whole number from 1 to 768000")
        self.rate = rate.__index__()
        numpy = sys.modules.get("numpy")
        if numpy is not None and isinstance(samples, numpy.ndarray):
            self._from_array(numpy, samples, channels)
        elif isinstance(samples, (bytes, bytearray, memoryview)):
            self._from_bytes(bytes(samples), channels)
        else:
            raise ArgumentError(f"samples of type {type(samples).__name__}: a numpy array (samples or samples x "
                                "channels of int16, float32 or float64) or bytes of 16-bit samples are taken")
        if not 1 <= self.channels <= 64:
            raise ArgumentError(f"{self.channels} channels: 1 to 64 are taken")

    def _from_array(self, numpy, samples, channels):
        if samples.ndim not in (1, 2):
            raise ArgumentError(f"samples of {samples.ndim} dimensions: samples, or samples x channels")
        if channels is not None and (samples.ndim == 2 and samples.shape[1] != channels):
            raise ArgumentError(f"channels={channels} but the array has {samples.shape[1]} columns")
        if samples.dtype == numpy.int16:
            self.format = SAMPLES_S16
            data = numpy.ascontiguousarray(samples, dtype="=i2")
        elif samples.dtype in (numpy.float32, numpy.float64):
            self.format = SAMPLES_F32
            data = numpy.ascontiguousarray(samples, dtype="=f4")
        else:
            raise ArgumentError(f"samples of {samples.dtype}: int16, float32 or float64 are taken")
        self.channels = samples.shape[1] if samples.ndim == 2 else (channels or 1)
        if samples.ndim == 1 and self.channels > 1 and len(samples) % self.channels:
            raise ArgumentError(f"{len(samples)} values do not divide into {self.channels} channels")
        self.count = data.size // self.channels
        self._keep = data
        self.address = data.ctypes.data if data.size else None

    def _from_bytes(self, raw, channels):
        self.format = SAMPLES_S16
        self.channels = channels or 1
        if len(raw) % (2 * self.channels):
            raise ArgumentError(f"{len(raw)} bytes are not whole 16-bit samples of {self.channels} channels")
        self.count = len(raw) // (2 * self.channels)
        self._keep = raw
        self.address = raw if raw else None

    @property
    def seconds(self):
        return self.count / self.rate
