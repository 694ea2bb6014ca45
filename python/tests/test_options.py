"""Options reach the encoder and muxer as given, rates are exact or fitted
as documented, and w.info tells what the file holds."""

import ctypes
import ctypes.util
import unittest
from fractions import Fraction

from support import np, tormel, TempDir, Video, W, H, colours, quadrants
from tormel.options import option_string, escape


class OptionText(unittest.TestCase):
    def test_values_are_escaped(self):
        cases = [
            ({}, b""),
            ({"crf": 20}, b"crf=20"),
            ({"crf": 20, "preset": "slow"}, b"crf=20:preset=slow"),
            ({"x264-params": "keyint=5:bframes=0"}, b"x264-params=keyint=5\\:bframes=0"),
            ({"k": "a\\b"}, b"k=a\\\\b"),
            ({"k": "\\:"}, b"k=\\\\\\:"),
            ({"k": ":"}, b"k=\\:"),
            ({"k": ""}, b"k="),
            ({"fit_rate": False, "flag": True}, b"fit_rate=0:flag=1"),
            ({"b": 1.5}, b"b=1.5"),
            ({"title": "été"}, "title=été".encode()),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(option_string(options), expected)

    def test_escape_is_undone_by_reading_backslashes(self):
        # What FFmpeg's tokeniser does: a backslash takes the next character as it is.
        def unescape(text):
            out, i = [], 0
            while i < len(text):
                if text[i] == "\\":
                    i += 1
                out.append(text[i])
                i += 1
            return "".join(out)
        for value in ("a:b", "a\\b", "\\", ":", "::\\\\:", "no escapes", "a=b"):
            with self.subTest(value=value):
                self.assertNotIn(":", escape(value).replace("\\:", ""))
                self.assertEqual(unescape(escape(value)), value)

    def test_ffmpegs_own_parser_gives_every_value_back(self):
        # The library reads options with av_dict_parse_string: quotes,
        # backslashes, colons and the whitespace at either end must survive it.
        avutil = ctypes.CDLL(ctypes.util.find_library("avutil"))
        avutil.av_dict_parse_string.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p,
                                                ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        avutil.av_dict_get.restype = ctypes.POINTER(ctypes.c_char_p * 2)
        avutil.av_dict_get.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
        avutil.av_dict_free.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        values = ("it's", "a'b'c", " x ", "x  ", "\t y", "  ", "'", "a:b", "a\\b", "\\", "=", "a = b", "été")
        for value in values:
            with self.subTest(value=value):
                d = ctypes.c_void_p()
                text = option_string({"title": value, "crf": 20})
                self.assertEqual(avutil.av_dict_parse_string(ctypes.byref(d), text, b"=", b":", 0), 0)
                try:
                    self.assertEqual(avutil.av_dict_get(d, b"title", None, 0).contents[1].decode(), value)
                    self.assertEqual(avutil.av_dict_get(d, b"crf", None, 0).contents[1], b"20")
                finally:
                    avutil.av_dict_free(ctypes.byref(d))


def record(path, n=12, **args):
    with tormel.Writer(path, **args) as w:
        for i in range(n):
            w.write(quadrants(i % 16))
    return w.info


class OptionsReachTheLibrary(TempDir):
    def test_a_value_with_colons_reaches_the_encoder(self):
        # Without the escape x264 would get "keyint=5" only and the muxer
        # "min-keyint=5", an unknown option.
        path = self.path("gop.mp4")
        info = record(path, n=16, **{"x264-params": "keyint=5:min-keyint=5:scenecut=0"})
        self.assertEqual(info.encoder, "libx264")
        video = Video(path)
        self.assertEqual([n for n, key in enumerate(video.key) if key], [0, 5, 10, 15])

    def test_keywords_and_options_dict(self):
        # name -> (file name, Writer arguments, what info must say, what the file must say)
        cases = {
            "codec": ("a.mkv", {"codec": "mpeg4"}, {"encoder": "mpeg4", "container": "matroska"}, {"codec": "mpeg4"}),
            "format by name": ("a.bin", {"format": "matroska"}, {"container": "matroska"}, {}),
            "size": ("a.mp4", {"size": "48x32"}, {"width": 48, "height": 32}, {"width": 48, "height": 32}),
            "pixel_format": ("a.mkv", {"options": {"pixel_format": "yuv444p"}, "crf": 10}, {"pixel_format": "yuv444p"}, {}),
            "dict and keywords": ("a.mp4", {"options": {"preset": "ultrafast"}, "crf": 30}, {"encoder": "libx264"},
                                  {}),
            "one encoder": ("a.mp4", {"encoders": 1}, {"encoders": 1}, {}),
        }
        for name, (file_name, args, want_info, want_file) in cases.items():
            with self.subTest(name):
                path = self.path(file_name)
                info = record(path, **args)
                for key, value in want_info.items():
                    self.assertEqual(getattr(info, key), value, key)
                self.assertEqual(info.pictures, 12)
                video = Video(path)
                self.assertEqual(len(video.pictures), 12)
                for key, value in want_file.items():
                    self.assertEqual(getattr(video, key), value, key)
                if "size" not in want_file:
                    self.assertColours(video.pictures[11], colours(11), msg=name)

    def test_rates(self):
        # fps -> (the rate the file must have, or None: the library's fitted one, info tells it)
        cases = [
            (30, Fraction(30)),
            (Fraction(30000, 1001), Fraction(30000, 1001)),
            (Fraction(1, 3), Fraction(1, 3)),
            (Fraction(1000003, 1000000), Fraction(1000003, 1000000)),  # fitted, 1.000003 is 250001/250000
            (np.int32(12), Fraction(12)),
            (12.5, Fraction(25, 2)),
            (np.float64(23.976), None),
            (29.97, None),
        ]
        for fps, exact in cases:
            with self.subTest(fps=fps):
                path = self.path("rate.mp4")  # its time base follows the rate: exact times
                info = record(path, n=4, fps=fps)
                if exact is not None:
                    self.assertEqual(info.rate, exact)
                else:
                    self.assertLess(abs(float(info.rate) - float(fps)), 1e-6 * float(fps) + 1e-9)
                video = Video(path)
                self.assertEqual(video.times, [n / info.rate for n in range(4)])

    def test_fixed_rate_encoders_get_the_nearest_or_refuse(self):
        path = self.path("mpeg1.mpg")
        info = record(path, n=4, fps=26)
        self.assertEqual(info.rate, 25)  # MPEG-1 has a list of rates, 26 not in it
        video = Video(path)
        self.assertEqual(video.rate, info.rate)
        w = tormel.Writer(self.path("exact.mpg"), fps=26, fit_rate=False)
        with self.assertRaises(tormel.Error) as caught:
            w.write(quadrants(0))
        self.assertEqual(caught.exception.code, tormel.E_UNSUPPORTED)

    def test_info_before_during_after(self):
        path = self.path("info.mp4")
        w = tormel.Writer(path, fps=25)
        self.assertIsNone(w.info)
        self.assertIsNone(w.size)
        w.write(quadrants(0))
        w.write(quadrants(1))
        during = w.info
        self.assertEqual((during.container, during.encoder, during.pixel_format), ("mp4", "libx264", "yuv420p"))
        self.assertEqual((during.width, during.height, during.rate, during.pictures), (W, H, Fraction(25), 2))
        self.assertEqual(w.size, (W, H))
        w.write(quadrants(2))
        w.close()
        self.assertEqual(w.info.pictures, 3)
        self.assertEqual(len(Video(path).pictures), 3)


if __name__ == "__main__":
    unittest.main()
