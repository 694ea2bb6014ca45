"""Progress: the pictures written to the file (Info.written), told to a
function or a tqdm bar."""

import io
import unittest

from support import tormel, TempDir, Video, quadrants

try:
    import tqdm
except ImportError:  # python3-tqdm
    tqdm = None

N = 30


class PicturesWritten(TempDir):
    def record(self, name, progress, **options):
        path = self.path(name)
        handed = []
        with tormel.Writer(path, fps=25, progress=progress, **options) as w:
            for i in range(N):
                w.write(quadrants(i % 16))
                handed.append(i + 1)
        self.assertEqual(len(Video(path).pictures), N)
        return w, handed

    def test_a_function_is_told_the_pictures_in_the_file(self):
        # encoder options -> whether the encoder holds pictures back
        cases = {
            "rawvideo in avi": ({"codec": "rawvideo", "format": "avi"}, False),
            "libx264 with look-ahead": ({"codec": "libx264", "encoders": 1, "preset": "veryfast"}, True),
        }
        for name, (options, holds_back) in cases.items():
            with self.subTest(name):
                told = []
                handed_when_told = []
                path = self.path("p.mkv")
                with tormel.Writer(path, fps=25, progress=told.append, **options) as w:
                    for i in range(N):
                        before = len(told)
                        w.write(quadrants(i % 16))
                        handed_when_told += [i + 1] * (len(told) - before)
                    if holds_back:
                        self.assertLess(w.info.written, N, "before the drain at close")
                self.assertEqual(len(Video(path).pictures), N)
                self.assertEqual(told[-1], N, "the last call, at close, tells every picture")
                self.assertEqual(told, sorted(set(told)), "each call tells more than the one before")
                self.assertEqual(w.info.written, N)
                self.assertEqual(w.info.pictures, N)
                during = told[:len(handed_when_told)]
                self.assertTrue(all(t <= h for t, h in zip(during, handed_when_told)))
                if holds_back:
                    # The encoder's look-ahead holds pictures: the count lags what was handed over.
                    self.assertTrue(any(t < h for t, h in zip(during, handed_when_told)), told)
                else:
                    self.assertEqual(during, handed_when_told)

    @unittest.skipIf(tqdm is None, "python3-tqdm is needed")
    def test_a_tqdm_bar_reaches_the_pictures_written(self):
        shown = io.StringIO()
        with tqdm.tqdm(total=N, file=shown) as bar:
            self.record("bar.mp4", bar)
            self.assertEqual(bar.n, N)
        self.assertIn(f"{N}/{N}", shown.getvalue())

    def test_a_bar_is_told_the_pictures_since_the_last_call(self):
        class Bar:
            def __init__(self):
                self.steps = []

            def update(self, n):
                self.steps.append(n)

        bar = Bar()
        self.record("steps.mkv", bar, codec="libx264")
        self.assertEqual(sum(bar.steps), N)
        self.assertTrue(all(step > 0 for step in bar.steps), bar.steps)

    def test_progress_must_be_a_function_or_a_bar(self):
        for value in (5, "bar", [1]):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    tormel.Writer(self.path("x.mp4"), progress=value)


if __name__ == "__main__":
    unittest.main()
