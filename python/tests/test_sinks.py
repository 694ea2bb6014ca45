"""Recordings into file objects: BytesIO, a file, a pipe, a socket, objects
without seek, and those whose write raises; in memory with record() and
shown in IPython. Each recording is decoded back with PyAV."""

import base64
import errno
import io
import os
import re
import socket
import subprocess
import sys
import threading
import unittest

from support import HERE, np, tormel, TempDir, Video, W, H, colours, quadrants

COUNT = 8


class WriteOnly:
    """A file object with write only: no seek, no tell."""

    def __init__(self):
        self.chunks = []

    def write(self, data):
        self.chunks.append(bytes(data))
        return len(data)

    def getvalue(self):
        return b"".join(self.chunks)


class RaisesAt(WriteOnly):
    """Raises Exception once more than Limit bytes were given, and counts
    the calls after that."""

    def __init__(self, limit, exception):
        super().__init__()
        self.limit, self.exception, self.size, self.after = limit, exception, 0, 0

    def write(self, data):
        if self.size < 0:
            self.after += 1
        elif self.size + len(data) > self.limit:
            self.size = -1
            raise self.exception
        else:
            self.size += len(data)
        return super().write(data)


def record_into(target, count=COUNT, **options):
    with tormel.Writer(target, 10, **options) as w:
        for n in range(count):
            w.write(quadrants(n))
    return w


class FileObjects(TempDir):
    def assertPictures(self, data, count=COUNT):
        video = Video(io.BytesIO(data))
        self.assertEqual(len(video.pictures), count)
        for n, picture in enumerate(video.pictures):
            self.assertColours(picture, colours(n), msg=f"picture {n}")
        self.assertEqual(video.times, sorted(set(video.times)))

    def test_bytesio_mp4_starts_with_ftyp_and_decodes(self):
        memory = io.BytesIO()
        w = record_into(memory, format="mp4")
        data = memory.getvalue()
        self.assertEqual(data[4:8], b"ftyp")
        self.assertPictures(data)
        self.assertEqual(w.info.container, "mp4")
        self.assertEqual(w.path, "<BytesIO>")

    def test_containers_with_and_without_seek(self):
        for format in ("mp4", "mov", "matroska", "mpegts", "nut"):
            for make in (io.BytesIO, WriteOnly):
                with self.subTest(format=format, file=make.__name__):
                    target = make()
                    record_into(target, format=format)
                    data = target.getvalue()
                    self.assertPictures(data)
                    if format in ("mp4", "mov"):
                        # Fragments exactly when there is no seek.
                        self.assertEqual(b"moof" in data, make is WriteOnly)

    def test_an_open_file(self):
        path = self.path("open.mkv")
        with open(path, "wb") as f:
            record_into(f, format="matroska")
        with open(path, "rb") as f:
            self.assertPictures(f.read())

    def test_refused_at_the_first_picture_with_the_reason(self):
        cases = {
            "no format": ({}, io.BytesIO, tormel.OptionError, "format=NAME"),
            "avi without seek": ({"format": "avi"}, WriteOnly, tormel.UnsupportedError, "go back to its header"),
            "mp4 without seek, fragments forbidden": ({"format": "mp4", "fragment": 0}, WriteOnly,
                                                       tormel.UnsupportedError, "fragment=0"),
            "hls": ({"format": "hls"}, io.BytesIO, tormel.UnsupportedError, "writes files of its own"),
        }
        for name, (options, make, error, words) in cases.items():
            with self.subTest(name):
                target = make()
                w = tormel.Writer(target, 10, **options)
                with self.assertRaises(error) as caught:
                    w.write(quadrants(0))
                self.assertIn(words, str(caught.exception))
                self.assertEqual(target.getvalue(), b"")
                w.close()

    def test_a_text_file_is_refused_at_once(self):
        with self.assertRaises(TypeError) as caught:
            tormel.Writer(io.StringIO(), 10, format="matroska")
        self.assertIn("sys.stdout.buffer", str(caught.exception))

    def test_a_write_that_raises_comes_back_chained(self):
        # Limits met by the header, by a picture and by the end.
        for limit in (0, 600, 3000, 6000):
            for exception in (RuntimeError("the disk is gone"), BrokenPipeError(errno.EPIPE, "Broken pipe")):
                with self.subTest(limit=limit, exception=type(exception).__name__):
                    target = RaisesAt(limit, exception)
                    w = tormel.Writer(target, 10, format="matroska", cluster_size_limit=500)
                    with self.assertRaises(tormel.FileError) as caught:
                        try:
                            for n in range(40):
                                w.write(np.random.default_rng(n).integers(0, 255, (H, W, 3), np.uint8))
                        finally:
                            w.close()
                    self.assertIs(caught.exception.__cause__, exception)
                    self.assertEqual(caught.exception.code, tormel.E_IO)
                    self.assertIn(type(exception).__name__, str(caught.exception))
                    if isinstance(exception, OSError):
                        self.assertIn("Broken pipe", str(caught.exception))
                    self.assertEqual(target.after, 0)
                    self.assertTrue(w.closed)

    def test_keyboard_interrupt_in_write_is_raised_as_it_is(self):
        target = RaisesAt(100, KeyboardInterrupt())
        w = tormel.Writer(target, 10, format="matroska")
        with self.assertRaises(KeyboardInterrupt):
            w.write(quadrants(0))
        w.close()

    def test_a_seek_that_raises_comes_back_chained(self):
        class NoSeekAfterAll(io.BytesIO):
            def seek(self, *args):
                if args != (0, 1) and args != (0,):
                    raise OSError(errno.ESPIPE, "Illegal seek")
                return super().seek(*args)

        target = NoSeekAfterAll()
        with self.assertRaises(tormel.FileError) as caught:
            record_into(target, format="matroska")
        self.assertIsInstance(caught.exception.__cause__, OSError)
        self.assertIn("Illegal seek", str(caught.exception))

    def test_standard_output_of_a_child_into_a_pipe(self):
        script = ("import sys; sys.path[:0] = [sys.argv[1]]; import support, tormel\n"
                  "with tormel.Writer(sys.stdout.buffer, 10, format='mpegts') as w:\n"
                  "    for n in range(8): w.write(support.quadrants(n))\n")
        done = subprocess.run([sys.executable, "-c", script, HERE], capture_output=True, timeout=300,
                              env=dict(os.environ), cwd=HERE)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertPictures(done.stdout)

    def test_a_socket_read_by_another_thread(self):
        # The reader thread needs the GIL while the recording's callbacks
        # take it to write: neither waits for the other.
        near, far = socket.socketpair()
        received = []
        reader = threading.Thread(target=lambda: received.append(b"".join(iter(lambda: far.recv(65536), b""))))
        reader.start()
        with near.makefile("wb") as out:
            record_into(out, format="matroska")
        near.close()
        reader.join(300)
        far.close()
        self.assertFalse(reader.is_alive())
        self.assertPictures(received[0])

    def test_recordings_in_threads_at_once(self):
        targets = [io.BytesIO() for _ in range(4)]
        failures = []

        def run(target):
            try:
                record_into(target, format="mp4", encoders=2)
            except Exception as exc:  # noqa: B902 - told below
                failures.append(exc)

        threads = [threading.Thread(target=run, args=(t,)) for t in targets]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
        self.assertEqual(failures, [])
        for target in targets:
            self.assertPictures(target.getvalue())


def data_url_bytes(html, mime):
    match = re.search(r'src="data:' + re.escape(mime) + r';base64,([A-Za-z0-9+/=]+)"', html)
    return base64.b64decode(match.group(1)) if match else None


class Notebook(TempDir):
    def frames(self):
        return [quadrants(n) for n in range(COUNT)]

    def test_record_shows_as_a_playable_data_url(self):
        cases = {"mp4": ("video/mp4", "<video"), "webm": ("video/webm", "<video"), "gif": ("image/gif", "<img")}
        for format, (mime, element) in cases.items():
            with self.subTest(format):
                options = {"deadline": "realtime"} if format == "webm" else {}
                video = tormel.record(self.frames(), fps=10, format=format, **options)
                html = video._repr_html_()
                self.assertTrue(html.startswith(element), html[:80])
                data = data_url_bytes(html, mime)
                self.assertEqual(data, video.data)
                decoded = Video(io.BytesIO(data))
                self.assertEqual(len(decoded.pictures), COUNT)
                if format != "gif":  # GIF's palette is not the pictures' colours
                    for n, picture in enumerate(decoded.pictures):
                        self.assertColours(picture, colours(n), msg=f"picture {n}")

    def test_another_container_says_what_it_is(self):
        video = tormel.record(self.frames(), fps=10, format="matroska")
        self.assertNotIn("data:", video._repr_html_())
        self.assertIn("matroska", video._repr_html_())

    def test_no_picture(self):
        with self.assertRaises(tormel.Error):
            tormel.record([], fps=10)

    def test_in_ipython(self):
        try:
            from IPython.core.interactiveshell import InteractiveShell
        except ImportError:
            self.skipTest("no IPython (python3-ipython)")
        shell = InteractiveShell.instance()
        self.addCleanup(InteractiveShell.clear_instance)
        # The formatter a notebook uses for a cell's value.
        video = tormel.record(self.frames(), fps=10)
        shown, _ = shell.display_formatter.format(video)
        self.assertEqual(len(Video(io.BytesIO(data_url_bytes(shown["text/html"], "video/mp4"))).pictures), COUNT)
        # show(): one display of the recording, nothing returned.
        published = []
        shell.display_pub.publish = lambda data, **_: published.append(data)
        self.assertIsNone(tormel.show(self.frames(), fps=10, format="gif"))
        self.assertEqual(len(published), 1)
        gif = data_url_bytes(published[0]["text/html"], "image/gif")
        self.assertEqual(len(Video(io.BytesIO(gif)).pictures), COUNT)

    def test_show_outside_ipython(self):
        try:
            from IPython import get_ipython
        except ImportError:
            get_ipython = lambda: None  # noqa: E731
        if get_ipython() is not None:
            self.skipTest("inside IPython")
        with self.assertRaises(tormel.Error) as caught:
            tormel.show(self.frames(), fps=10)
        self.assertIn("tormel.record", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
