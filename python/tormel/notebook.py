"""Recordings in memory, and their display in Jupyter and IPython.

    video = tormel.record(frames, fps=30)          # an MP4 in memory
    video                                           # as a cell's value: a <video> player
    tormel.show(frames, fps=30, format="gif")       # displays an animated <img>
    open("clip.mp4", "wb").write(video.data)
"""

import base64
import html
import io

from .errors import Error
from .writer import Writer

# The containers a browser shows, with their MIME types and the element
# that shows them.
_SHOWN = {
    "mp4": ("video/mp4", "video"),
    "mov": ("video/mp4", "video"),
    "webm": ("video/webm", "video"),
    "gif": ("image/gif", "img"),
}


class Video:
    """A recording held in memory.

    data     the bytes of the recording, as a file of its container holds them
    format   the container's name as the library's format option takes it
             ("mp4", "webm", "gif", "matroska", ...)
    width, height  the encoded size, or None when not known

    In Jupyter, a Video as a cell's value (or given to IPython.display.display)
    shows itself: an inline <video> player for mp4, mov and webm, an <img>
    for gif, the data in a data: URL; another container shows as a line
    saying what it is, since browsers do not play it.
    """

    def __init__(self, data, format, width=None, height=None):
        self.data = bytes(data)
        self.format = format
        self.width = width
        self.height = height

    @property
    def mime_type(self):
        """The MIME type a browser shows it under, or None."""
        shown = _SHOWN.get(self.format)
        return shown[0] if shown else None

    def data_url(self):
        """The recording as a data: URL (base64), for a browser."""
        mime = self.mime_type or "application/octet-stream"
        return f"data:{mime};base64," + base64.b64encode(self.data).decode("ascii")

    def _repr_html_(self):
        shown = _SHOWN.get(self.format)
        if shown is None:
            return (f"<p>tormel.Video: {html.escape(self.format)}, {len(self.data)} bytes "
                    "(browsers show mp4, webm and gif)</p>")
        size = f' width="{self.width}" height="{self.height}"' if self.width and self.height else ""
        url = self.data_url()
        if shown[1] == "img":
            return f'<img src="{url}"{size} alt="tormel.Video">'
        return f'<video controls loop autoplay muted playsinline{size} src="{url}"></video>'

    def save(self, path):
        """Writes the recording to the file path."""
        with open(path, "wb") as out:
            out.write(self.data)

    def __bytes__(self):
        return self.data

    def __len__(self):
        return len(self.data)

    def __repr__(self):
        size = f" {self.width}x{self.height}" if self.width else ""
        return f"<tormel.Video {self.format}{size}, {len(self.data)} bytes>"


def record(frames, fps=25, *, format="mp4", **options):
    """Records every picture of frames (an iterable of what Writer.write
    takes) into memory and returns the Video. Options and errors as for
    Writer; format names the container (default mp4, whose encoder is
    H.264 where FFmpeg has libx264)."""
    memory = io.BytesIO()
    with Writer(memory, fps, format=format, **options) as writer:
        for frame in frames:
            writer.write(frame)
    if writer.info is None:
        raise Error("no picture to record: frames gave none")
    info = writer.info
    return Video(memory.getvalue(), format, info.width, info.height)


def show(frames, fps=25, *, format="mp4", **options):
    """Records frames into memory (as record does) and displays the video in
    the running Jupyter or IPython session. Returns None. Raises
    tormel.Error outside such a session (tormel.record gives the Video)."""
    try:
        from IPython import get_ipython
        from IPython.display import display
    except ImportError:
        get_ipython = None
    if get_ipython is None or get_ipython() is None:
        raise Error("tormel.show displays in Jupyter or IPython, and none is running: tormel.record(frames) "
                    "gives the Video, whose data you may save")
    display(record(frames, fps, format=format, **options))
