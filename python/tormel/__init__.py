"""tormel: pictures to a video file with libtormel.

    import tormel
    with tormel.Writer("out.mp4", fps=30, crf=20) as w:
        w.write(frame)   # a numpy array, a PIL image, or bytes with pixel_format= and size=

    with tormel.Writer(io.BytesIO(), fps=30, format="mp4") as w: ...   # any binary file object
    tormel.show(frames, fps=30)          # in Jupyter: an inline player

Pure Python over the library's recorder functions (ctypes); the library is
found as described in tormel._library (TORMEL_LIBRARY, or libtormel.so.7
through the dynamic loader).
"""

from .errors import (Error, ArgumentError, OptionError, UnsupportedError, FrameError, FileError, ClosedError,
                     EncoderError, OutOfMemoryError, HostError, E_ARGUMENT, E_OPTION, E_UNSUPPORTED, E_IO,
                     E_PICTURE, E_CLOSED, E_ENCODER, E_NOMEM, E_HOST)
from .frames import PIXEL_FORMATS
from .info import Info
from .geometry import fit_size
from .writer import Writer
from .notebook import Video, record, show

# The project's version (project() in CMakeLists.txt; a test holds them equal).
# setup.cfg reads it from here.
__version__ = "7.0.0"

__all__ = ["Writer", "Info", "fit_size", "Video", "record", "show", "Error", "ArgumentError", "OptionError", "UnsupportedError", "FrameError",
           "FileError", "ClosedError", "EncoderError", "OutOfMemoryError", "HostError", "PIXEL_FORMATS",
           "E_ARGUMENT",
           "E_OPTION", "E_UNSUPPORTED", "E_IO", "E_PICTURE", "E_CLOSED", "E_ENCODER", "E_NOMEM", "E_HOST"]
