"""Odd sizes and pictures timed in seconds, as the peers' writer tests have
them (imageio's 65x64 mp4, OpenCV's MJPEG sizes, PyAV's free times), each
file read back."""

import math
import unittest
from fractions import Fraction

from support import np, tormel, TempDir, Video


def gradient(width, height, channels=3):
    """A smooth picture with a bright last column and row."""
    y, x = np.mgrid[0:height, 0:width]
    p = np.empty((height, width, channels), np.uint8)
    p[..., 0] = 20 + 180 * x // width
    p[..., 1] = 20 + 180 * y // height
    p[..., 2] = 120
    if channels == 4:
        p[..., 3] = 255
    p[:, -1, :3] = 250
    p[-1, :, :3] = 250
    return p


def psnr(a, b):
    mse = np.mean((a.astype(float) - b.astype(float)) ** 2)
    return 100.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


# name -> (file, Writer keywords, picture size, channels, the size read back)
ODD = {
    "imageio 65x64 to mp4, padded": ("a.mp4", {}, (65, 64), 3, (66, 64)),
    "OpenCV MJPEG 641x481": ("b.avi", {"codec": "mjpeg"}, (641, 481), 3, (641, 481)),
    "OpenCV MJPEG RGBA 65x49": ("c.avi", {"codec": "mjpeg"}, (65, 49), 4, (65, 49)),
    "FFV1 as it is": ("d.mkv", {"codec": "ffv1"}, (65, 49), 3, (65, 49)),
    "pad=True always pads": ("e.mkv", {"codec": "ffv1", "pad": True}, (33, 31), 3, (34, 32)),
}


class OddSizes(TempDir):
    def test_odd_sizes_record_by_default(self):
        for name, (file, keywords, (width, height), channels, coded) in ODD.items():
            with self.subTest(name):
                path = self.path(file)
                picture = gradient(width, height, channels)
                with tormel.Writer(path, fps=25, **keywords) as w:
                    for _ in range(2):
                        w.write(picture)
                    self.assertEqual(w.size, (width, height))
                    self.assertEqual((w.info.width, w.info.height), coded)
                video = Video(path)
                self.assertEqual((video.width, video.height, len(video.pictures)), coded + (2,))
                got = video.pictures[1]
                self.assertGreater(psnr(got[:height, :width], picture[..., :3]), 30)
                if coded[0] > width:  # the added column repeats the bright last one
                    self.assertGreater(got[:height, width].min(), 220)
                if coded[1] > height:
                    self.assertGreater(got[height, :width].min(), 220)

    def test_pad_false_refuses_odd_sizes(self):
        w = tormel.Writer(self.path("o.mkv"), codec="ffv1", pad=False)
        with self.assertRaises(tormel.FrameError) as caught:
            w.write(gradient(33, 31))
        self.assertIn("pad=True", str(caught.exception))
        w.close()


class FitSize(TempDir):
    def test_the_size_option_gives_the_same_size(self):
        # imageio-like hosts that scale their own pictures ask the library.
        for picture, width, height, expected in (((102, 480), 100, 0, (100, 470)), ((64, 48), 33, 0, (33, 24)),
                                                 ((64, 48), 65, 49, (65, 49))):
            with self.subTest(picture=picture, width=width, height=height):
                self.assertEqual(tormel.fit_size(picture, width, height), expected)
                path = self.path("s.mkv")
                size = f"{width}x{height}" if height else str(width)
                with tormel.Writer(path, codec="ffv1", size=size) as w:
                    w.write(np.zeros((picture[1], picture[0], 3), np.uint8))
                    self.assertEqual((w.info.width, w.info.height), expected)
        for width, error in ((0, tormel.ArgumentError), (70000, tormel.ArgumentError), (2**40, tormel.ArgumentError),
                             (1.5, TypeError)):
            with self.subTest(width=width):
                with self.assertRaises(error):
                    tormel.fit_size((64, 48), width)


class Times(TempDir):
    def test_times_in_seconds_read_back_within_one_unit(self):
        # PyAV-like free times: floats and Fractions, at a millisecond and
        # at MPEG's 90 kHz.
        # 0.3 is a little below 3/10 as a float: the nearest unit is taken.
        seconds = [0, 0.033, Fraction(7, 100), 0.1, 0.3, 1]
        for file, unit in (("a.mp4", Fraction(1, 1000)), ("b.mkv", "1/1000"), ("c.webm", Fraction(1, 1000)),
                           ("d.mov", 1 / Fraction(90000)), ("e.ts", "1/90000")):
            with self.subTest(file=file, unit=unit):
                path = self.path(file)
                keywords = {"codec": "libx264"} if file.endswith(".ts") else {}
                with tormel.Writer(path, fps=30, time_base=unit, **keywords) as w:
                    for t in seconds:
                        w.write(gradient(64, 48), t=t)
                video = Video(path)
                self.assertEqual(len(video.times), len(seconds))
                step = Fraction(unit)
                for t, got in zip(seconds, video.times):
                    self.assertLessEqual(abs(got - video.times[0] - Fraction(t)), step, f"t={t}")
                    if file.endswith((".mkv", ".webm")):  # kept in milliseconds: exactly
                        self.assertEqual(got - video.times[0], round(Fraction(t) * 1000) * step, f"t={t}")

    def test_times_the_writer_cannot_take(self):
        with self.assertRaises(tormel.FrameError) as caught:
            with tormel.Writer(self.path("n.mkv")) as w:
                w.write(gradient(64, 48), t=0.5)
        self.assertIn("time_base", str(caught.exception))
        with tormel.Writer(self.path("both.mkv"), time_base="1/1000") as w:
            with self.assertRaises(TypeError):
                w.write(gradient(64, 48), 3, t=0.5)
            w.write(gradient(64, 48), t=0.5)
            with self.assertRaises(tormel.FrameError):
                w.write(gradient(64, 48), t=0.5)  # not after the last
        for unit, error in ((0.001, TypeError), ("1/0", ValueError), (Fraction(-1, 10), ValueError)):
            with self.subTest(unit=unit):
                with self.assertRaises(error):
                    tormel.Writer(self.path("u.mkv"), time_base=unit)

    def test_containers_that_cannot_keep_the_times_refuse_with_the_reason(self):
        for file, reason in (("a.avi", "the avi container times its pictures by its rate only"),
                             ("b.gif", "the gif container keeps times in 1/100 s")):
            with self.subTest(file=file):
                w = tormel.Writer(self.path(file), fps=30, time_base=Fraction(1, 1000))
                with self.assertRaises(tormel.UnsupportedError) as caught:
                    w.write(gradient(64, 48), t=0)
                self.assertIn(reason, str(caught.exception))
                w.close()


if __name__ == "__main__":
    unittest.main()
