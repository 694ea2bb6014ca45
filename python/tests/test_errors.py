"""Everything the Writer refuses, at once and with a reason; a refused
picture leaves the recording going, as the file read back shows."""

import errno
import os
import unittest
from fractions import Fraction

from support import np, tormel, TempDir, Video, W, H, colours, quadrants
import PIL.Image

good = quadrants  # a picture the recording takes

# name -> (the refused frame, write() keywords, words the message must hold)
REFUSED_PICTURES = {
    # uint16 and float arrays, and views whose pixels are not side by side,
    # are pictures (test_pixels); NaN is not.
    "float array with NaN": (lambda: np.full((H, W, 3), np.nan, np.float32), {}, ["NaN", "row 0, column 0"]),
    "int8 array": (lambda: good(0).astype(np.int8), {}, ["int8", "uint8, uint16"]),
    "int16 array": (lambda: good(0).astype(np.int16), {}, ["int16"]),
    "bool array": (lambda: good(0) > 100, {}, ["bool"]),
    "two channels": (lambda: good(0)[:, :, :2].copy(), {}, ["shape", "(64, 96, 2)"]),
    "five channels": (lambda: np.zeros((H, W, 5), np.uint8), {}, ["shape", "(64, 96, 5)"]),
    "one dimension": (lambda: np.zeros(W * H * 3, np.uint8), {}, ["shape"]),
    "four dimensions": (lambda: np.zeros((1, H, W, 3), np.uint8), {}, ["shape"]),
    "no rows": (lambda: np.zeros((0, W, 3), np.uint8), {}, ["no pixels"]),
    "format of other width": (lambda: good(0), {"pixel_format": "rgba"}, ["rgba", "4 bytes", "3"]),
    "16-bit format for uint8": (lambda: good(0), {"pixel_format": "rgb48"}, ["rgb48", "6 bytes", "3"]),
    "unknown format": (lambda: good(0).tobytes(), {"pixel_format": "yuv420p", "size": (W, H)}, ["yuv420p"]),
    "bytes without format": (lambda: good(0).tobytes(), {"size": (W, H)}, ["pixel_format="]),
    "bytes without size": (lambda: good(0).tobytes(), {"pixel_format": "rgb24"}, ["size="]),
    "bytes too short": (lambda: good(0).tobytes()[:-1], {"pixel_format": "rgb24", "size": (W, H)},
                        [str(W * H * 3 - 1), str(W * H * 3)]),
    "stride too short": (lambda: good(0).tobytes(), {"pixel_format": "rgb24", "size": (W, H), "stride": W * 3 - 1},
                         ["stride", str(W * 3 - 1)]),
    "size of bytes not a pair": (lambda: good(0).tobytes(), {"pixel_format": "rgb24", "size": W}, ["size"]),
    "size keyword for an array": (lambda: good(0), {"size": (W, H)}, ["size="]),
    "32-bit PIL image": (lambda: PIL.Image.new("I", (W, H)), {}, ["mode I", "8-bit", "I;16"]),
    "float PIL image": (lambda: PIL.Image.new("F", (W, H)), {}, ["mode F"]),
    "a list": (lambda: [[0, 0, 0]] * 4, {}, ["list"]),
    "None": (lambda: None, {}, ["NoneType"]),
    "another size": (lambda: quadrants(0, W + 2, H), {}, [f"{W + 2}x{H}", f"{W}x{H}"]),
    "another height": (lambda: quadrants(0, W, H - 2), {}, [f"{W}x{H - 2}", f"{W}x{H}"]),
    "grey of another size": (lambda: np.zeros((H, W // 2), np.uint8), {}, [f"{W // 2}x{H}", f"{W}x{H}"]),
    "an index not after the last": (good, {"index": 0}, []),  # the library's reason
}


class RefusedPictures(TempDir):
    def test_a_refused_picture_leaves_the_recording_going(self):
        for name, (make, args, words) in REFUSED_PICTURES.items():
            with self.subTest(name):
                path = self.path("refused.mkv")
                with tormel.Writer(path, fps=25, crf=10) as w:
                    w.write(good(0))
                    with self.assertRaises(tormel.FrameError) as caught:
                        w.write(make() if name != "an index not after the last" else make(5), **args)
                    w.write(good(1))
                    self.assertEqual(w.info.pictures, 2)
                error = caught.exception
                self.assertIsInstance(error, ValueError)
                self.assertIn(error.code, (tormel.E_PICTURE, tormel.E_ARGUMENT))
                self.assertTrue(error.reason)
                for word in words:
                    self.assertIn(word, str(error))
                video = Video(path)
                self.assertEqual(len(video.pictures), 2)
                for n, picture in enumerate(video.pictures):
                    self.assertColours(picture, colours(n), msg=f"picture {n}")

    def test_index_refusal_carries_the_library_reason(self):
        with tormel.Writer(self.path("index.mp4")) as w:
            w.write(good(0), 3)
            for index in (3, 2, -1):
                with self.subTest(index=index):
                    with self.assertRaises(tormel.FrameError) as caught:
                        w.write(good(1), index)
                    self.assertEqual(caught.exception.code, tormel.E_PICTURE)
                    self.assertIn("3", caught.exception.reason)
            for index in (1.5, "4", True):
                with self.subTest(index=index):
                    with self.assertRaises(tormel.FrameError):
                        w.write(good(1), index)
            w.write(good(1), np.int64(4))
        self.assertEqual(Video(self.path("index.mp4")).times, [Fraction(3, 25), Fraction(4, 25)])

    def test_another_size_is_refused_when_padding(self):
        # The padded copy is made for the first size: a picture of another
        # must never reach it.
        for first, other in (((W - 1, H - 1), (W + 1, H - 1)), ((W - 1, H - 1), (W - 1, H + 1)),
                             ((W - 1, H - 1), (W, H)), ((W, H), (W - 1, H - 1))):
            with self.subTest(first=first, other=other):
                path = self.path("pad.mkv")
                with tormel.Writer(path, pad=True, codec="rawvideo") as w:
                    w.write(np.ascontiguousarray(quadrants(0, W + 2, H + 2)[:first[1], :first[0]]))
                    with self.assertRaises(tormel.FrameError) as caught:
                        w.write(np.zeros((other[1], other[0], 3), np.uint8))
                    self.assertIn("%dx%d" % other, str(caught.exception))
                    self.assertIn("%dx%d" % first, str(caught.exception))
                    w.write(np.ascontiguousarray(quadrants(1, W + 2, H + 2)[:first[1], :first[0]]))
                video = Video(path)
                self.assertEqual(len(video.pictures), 2)
                self.assertEqual((video.width, video.height), (W, H))

    def test_odd_sizes_are_refused_without_pad(self):
        for width, height in ((W - 1, H), (W, H - 1), (1, 1)):
            with self.subTest(size=(width, height)):
                path = self.path("odd.mp4")
                w = tormel.Writer(path, pad=False)
                with self.assertRaises(tormel.FrameError) as caught:
                    w.write(np.zeros((height, width, 3), np.uint8))
                self.assertIn(f"{width}x{height}", str(caught.exception))
                self.assertIn("pad=True", str(caught.exception))
                self.assertIsNone(w.info)
                w.close()
                self.assertFalse(os.path.exists(path), "nothing is created for a refused first picture")


# name -> (Writer arguments, the exception, words its message must hold)
REFUSED_WRITERS = {
    "fps zero": ({"fps": 0}, ValueError, ["positive"]),
    "fps negative": ({"fps": -25}, ValueError, ["positive"]),
    "fps negative fraction": ({"fps": Fraction(-1, 2)}, ValueError, ["positive"]),
    "fps NaN": ({"fps": float("nan")}, ValueError, ["nan"]),
    "fps infinite": ({"fps": float("inf")}, ValueError, ["inf"]),
    "fps text": ({"fps": "25"}, TypeError, ["'25'"]),
    "fps bool": ({"fps": True}, TypeError, ["True"]),
    "fps beyond 32 bits": ({"fps": Fraction(2**31, 3)}, ValueError, ["32 bits"]),
    "fps denominator beyond 32 bits": ({"fps": Fraction(1, 2**31)}, ValueError, ["32 bits"]),
    "unknown order": ({"order": "grb"}, ValueError, ["grb"]),
    "option name with ':'": ({"options": {"a:b": 1}}, ValueError, ["a:b"]),
    "option name with '='": ({"options": {"a=b": 1}}, ValueError, ["a=b"]),
    "empty option name": ({"options": {"": 1}}, ValueError, ["''"]),
    "option value a list": ({"crf": [20]}, TypeError, ["crf", "list"]),
    "option value with NUL": ({"preset": "fa\0st"}, ValueError, ["preset", "NUL"]),
    "option given twice": ({"crf": 20, "options": {"crf": 18}}, ValueError, ["crf", "twice"]),
}


class RefusedWriters(TempDir):
    def test_wrong_arguments_fail_when_the_writer_is_made(self):
        for name, (args, kind, words) in REFUSED_WRITERS.items():
            with self.subTest(name):
                with self.assertRaises(kind) as caught:
                    tormel.Writer(self.path("x.mp4"), **args)
                for word in words:
                    self.assertIn(word, str(caught.exception))

    def test_paths_fail_when_the_writer_is_made(self):
        cases = {
            "missing folder": (os.path.join(self.dir, "no such folder", "x.mp4"), "no such folder", errno.ENOENT,
                               FileNotFoundError, os.path.join(self.dir, "no such folder")),
            "missing folders": (os.path.join(self.dir, "a", "b", "x.mp4"), "does not exist", errno.ENOENT,
                                FileNotFoundError, os.path.join(self.dir, "a", "b")),
            "a folder": (self.dir, "is a folder", errno.EISDIR, IsADirectoryError, self.dir),
        }
        for name, (path, word, number, builtin, filename) in cases.items():
            with self.subTest(name):
                with self.assertRaises(tormel.Error) as caught:
                    tormel.Writer(path)
                self.assertEqual(caught.exception.code, tormel.E_IO)
                self.assertIn(word, str(caught.exception))
                self.assertIsInstance(caught.exception, builtin)
                self.assertEqual(caught.exception.errno, number)
                self.assertEqual(caught.exception.strerror, os.strerror(number))
                self.assertEqual(caught.exception.filename, filename)
        for path in ("", "a\0b.mp4"):
            with self.subTest(path=path):
                with self.assertRaises(ValueError):
                    tormel.Writer(path)


# name -> (Writer arguments, file name, the library's code, words of its
# reason, whether making the Writer reports it: what the options say alone
# is checked then; what needs the pictures' size or the rate, at the first)
REFUSED_OPENS = {
    "unknown option": ({"nosuchoption": 1}, "x.mp4", tormel.E_OPTION, ["nosuchoption"], True),
    "a value the encoder refuses": ({"crf": "lots"}, "x.mp4", tormel.E_OPTION, ["crf", "lots"], True),
    "a value the muxer refuses": ({"movflags": "+nosuchflag"}, "x.mp4", tormel.E_OPTION, ["movflags"], True),
    "unknown encoder": ({"codec": "nosuchcodec"}, "x.mp4", tormel.E_OPTION, ["nosuchcodec"], True),
    "unknown container": ({"format": "nosuchformat"}, "x.mp4", tormel.E_OPTION, ["nosuchformat"], True),
    "an encoder the container cannot hold": ({"codec": "libx265"}, "x.avi", tormel.E_UNSUPPORTED,
                                             ["avi", "libx265"], True),
    "a tag that is not UTF-8": ({"title": b"caf\xe9"}, "x.mkv", tormel.E_OPTION, ["title", "UTF-8", "byte 3"],
                                True),
    "a creation time that is no time": ({"creation_time": "yesterday"}, "x.mov", tormel.E_OPTION,
                                        ["creation_time", "yesterday"], True),
    "a container whose header refuses video": ({}, "x.mp3", tormel.E_UNSUPPORTED, ["mp3", "header"], False),
    "an exact rate the encoder lacks": ({"fps": 7, "fit_rate": 0}, "x.mpg", tormel.E_UNSUPPORTED, [], False),
    "a size the encoder lacks": ({"codec": "h261"}, "x.avi", tormel.E_UNSUPPORTED, ["h261"], False),
    "a preset libx264 checks at its open": ({"preset": "nosuchpreset"}, "x.mp4", tormel.E_UNSUPPORTED,
                                            ["libx264"], False),
}


class RefusedOpens(TempDir):
    def check_refusal(self, error, code, words):
        self.assertNotIsInstance(error, tormel.FrameError)
        self.assertIsInstance(error, ValueError)
        self.assertEqual(error.code, code, str(error))
        self.assertTrue(error.reason)
        for word in words:
            self.assertIn(word, error.reason)

    def test_options_are_refused_when_the_writer_is_made_or_at_the_first_picture(self):
        for name, (args, file_name, code, words, at_once) in REFUSED_OPENS.items():
            with self.subTest(name):
                path = self.path(file_name)
                if at_once:
                    with self.assertRaises(tormel.Error) as caught:
                        tormel.Writer(path, **args)
                    self.check_refusal(caught.exception, code, words)
                    self.assertFalse(os.path.exists(path), "checking the options creates no file")
                    continue
                w = tormel.Writer(path, **args)
                with self.assertRaises(tormel.Error) as caught:
                    w.write(good(0))
                self.check_refusal(caught.exception, code, words)
                self.assertIsNone(w.info)
                w.close()
                self.assertFalse(os.path.exists(path), "the library removes what it created")

    def test_a_write_failure_carries_the_cause(self):
        # /dev/full takes the file's creation and fails every write.
        w = tormel.Writer("/dev/full", format="avi", codec="rawvideo")
        with self.assertRaises(tormel.Error) as caught:
            for n in range(50):
                w.write(good(0))
        self.assertEqual(caught.exception.code, tormel.E_IO)
        self.assertIn("space", caught.exception.reason.lower())
        self.assertIsInstance(caught.exception, OSError)
        self.assertEqual(caught.exception.errno, errno.ENOSPC)
        self.assertEqual(caught.exception.filename, "/dev/full")
        with self.assertRaises(tormel.Error) as again:
            w.write(good(0))
        self.assertEqual(again.exception.code, tormel.E_CLOSED)
        self.assertIsInstance(again.exception, tormel.ClosedError)
        self.assertNotIsInstance(again.exception, (OSError, ValueError))
        w.close()

    def test_a_file_the_system_cannot_create_carries_its_errno(self):
        # The folder exists; the library's creation fails, for a name longer
        # than any file system takes.
        path = self.path("n" * 300 + ".mp4")
        w = tormel.Writer(path)
        with self.assertRaises(OSError) as caught:
            w.write(good(0))
        self.assertIsInstance(caught.exception, tormel.FileError)
        self.assertEqual(caught.exception.code, tormel.E_IO)
        self.assertEqual(caught.exception.errno, errno.ENAMETOOLONG)
        self.assertEqual(caught.exception.filename, path)
        self.assertIn(os.strerror(errno.ENAMETOOLONG), caught.exception.reason)
        w.close()

    def test_a_closed_writer_refuses_pictures(self):
        path = self.path("closed.mp4")
        with tormel.Writer(path) as w:
            w.write(good(0))
        w.close()  # again: harmless
        self.assertTrue(w.closed)
        with self.assertRaises(tormel.Error) as caught:
            w.write(good(1))
        self.assertEqual(caught.exception.code, tormel.E_CLOSED)
        self.assertEqual(w.info.pictures, 1)
        self.assertEqual(len(Video(path).pictures), 1)

    def test_an_exception_in_the_block_keeps_the_pictures(self):
        path = self.path("kept.mp4")
        with self.assertRaises(KeyError):
            with tormel.Writer(path) as w:
                for n in range(3):
                    w.write(good(n))
                raise KeyError("the caller's own failure")
        video = Video(path)
        self.assertEqual(len(video.pictures), 3)
        self.assertColours(video.pictures[2], colours(2))

    def test_a_writer_left_open_is_finished_when_collected(self):
        path = self.path("dropped.mkv")
        w = tormel.Writer(path)
        for n in range(3):
            w.write(good(n))
        del w
        self.assertEqual(len(Video(path).pictures), 3)


# code -> (its class, the builtin exception it also is, or None)
CODE_CLASSES = {
    tormel.E_ARGUMENT: (tormel.ArgumentError, ValueError),
    tormel.E_OPTION: (tormel.OptionError, ValueError),
    tormel.E_UNSUPPORTED: (tormel.UnsupportedError, ValueError),
    tormel.E_IO: (tormel.FileError, OSError),
    tormel.E_PICTURE: (tormel.FrameError, ValueError),
    tormel.E_CLOSED: (tormel.ClosedError, None),
    tormel.E_ENCODER: (tormel.EncoderError, None),
    tormel.E_NOMEM: (tormel.OutOfMemoryError, MemoryError),
    tormel.E_HOST: (tormel.HostError, None),
}
BUILTINS = (ValueError, OSError, MemoryError)

# the library's reason -> (the errno read from it, Python's subclass of
# OSError for that errno, or None)
REASON_ERRNOS = {
    "cannot create '/x/y.mp4': Permission denied": (errno.EACCES, PermissionError),
    "cannot create '/x/y.mp4': Operation not permitted": (errno.EPERM, PermissionError),
    "cannot create '/x/y.mp4': Not a directory": (errno.ENOTDIR, NotADirectoryError),
    "cannot create '/x': Is a directory": (errno.EISDIR, IsADirectoryError),
    "writing 'a.mkv' failed: No space left on device": (errno.ENOSPC, None),
    "the mp4 muxer could not write the header of 'a.mp4' (Input/output error)": (errno.EIO, None),
    "the folder '/x' does not exist": (errno.ENOENT, FileNotFoundError),
    "cannot create 'Permission denied.mp4': Invalid argument": (errno.EINVAL, None),
    "closing 'a.mp4' failed: Permission denied by the host": (None, None),  # not the system's words at the end
    "closing 'a.mp4' failed: Error number -12345 occurred": (None, None),   # FFmpeg's own status
    "": (None, None),
}
OS_ERROR_SUBCLASSES = (FileNotFoundError, FileExistsError, IsADirectoryError, NotADirectoryError, PermissionError)


class ErrorClasses(unittest.TestCase):
    def test_each_code_has_its_class_and_builtin(self):
        self.assertEqual(set(CODE_CLASSES), set(tormel.errors.CODE_NAMES))
        for code, (cls, builtin) in CODE_CLASSES.items():
            with self.subTest(cls.__name__):
                error = tormel.errors.error_for(code, "why", "out.mp4")
                self.assertIs(type(error), cls)
                self.assertIsInstance(error, tormel.Error)
                self.assertEqual((error.code, error.reason), (code, "why"))
                self.assertEqual(str(error), f"why [{tormel.errors.CODE_NAMES[code]}]")
                for other in BUILTINS:
                    self.assertEqual(isinstance(error, other), other is builtin, other.__name__)
                self.assertEqual(cls("why").code, code, "the class's own code by default")
                if builtin is not None:  # caught as Python code catches it
                    with self.assertRaises(builtin):
                        raise error

    def test_a_code_without_a_class_is_a_plain_error(self):
        for code, expected in ((0, None), (None, None), (-99, -99)):
            with self.subTest(code=code):
                error = tormel.errors.error_for(code, "why")
                self.assertIs(type(error), tormel.Error)
                self.assertEqual(error.code, expected)

    def test_a_file_error_reads_its_errno_from_the_reason(self):
        for reason, (number, builtin) in REASON_ERRNOS.items():
            with self.subTest(reason):
                error = tormel.errors.error_for(tormel.E_IO, reason, "y.mp4")
                self.assertIsInstance(error, tormel.FileError)
                self.assertEqual(type(error).__name__, "FileError")
                for other in OS_ERROR_SUBCLASSES:
                    self.assertEqual(isinstance(error, other), other is builtin, other.__name__)
                self.assertEqual(error.errno, number)
                self.assertEqual(error.strerror, None if number is None else os.strerror(number))
                self.assertEqual(error.filename, "y.mp4")
                self.assertEqual(str(error), f"{reason} [io]")


if __name__ == "__main__":
    unittest.main()
