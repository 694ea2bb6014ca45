"""The documents' Python examples, run as they are written there: the
package's (README.md), and the ctypes one whose callbacks raise
(docs/five-exports.md)."""

import os
import re
import subprocess
import sys
import unittest
from fractions import Fraction

from support import np, TempDir, Video, HERE

SOURCE = os.path.join(HERE, "..", "..")
PACKAGE = os.path.dirname(HERE)


def example(document, heading):
    """The first ```python block after the heading line of the document."""
    with open(os.path.join(SOURCE, document), encoding="utf-8") as f:
        text = f.read()
    at = text.index(heading + "\n")
    block = re.search(r"^```python\n(.*?)^```$", text[at:], re.S | re.M)
    return block.group(1)


def library_dir():
    named = os.environ["TORMEL_LIBRARY"]
    return named if os.path.isdir(named) else os.path.dirname(named)


def run(folder, source, env):
    with open(os.path.join(folder, "example.py"), "w", encoding="utf-8") as f:
        f.write(source)
    return subprocess.run([sys.executable, "example.py"], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=300)


class PackageExample(TempDir):
    def test_runs_as_written(self):
        env = dict(os.environ, PYTHONPATH=PACKAGE)
        done = run(self.dir, example("README.md", "### From Python"), env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "", "the recording prints nothing")
        video = Video(self.path("out.mp4"))
        self.assertEqual((video.width, video.height, len(video.pictures)), (640, 480, 90))
        self.assertEqual(video.times, [Fraction(t, 30) for t in range(90)])
        for t in (0, 45, 89):
            got = video.pictures[t][200:280, 280:360].reshape(-1, 3).mean(axis=0)
            self.assertLess(np.abs(got - (2 * t, 128, 255 - 2 * t)).max(), 6, f"picture {t}: {got}")


# callback -> (its text in the example, the same raising from picture 20 on)
RAISING = {
    "SetPixelFormat": ("lambda s, bits: bits == 24", "lambda s, bits: bits == 24 if n < 20 else 1 / 0"),
    "Height": ("lambda s: H,", "lambda s: H if n < 20 else 1 / 0,"),
    "Width": ("lambda s: W,", "lambda s: W if n < 20 else 1 / 0,"),
    "ScanLine": ("lambda s, y: C.addressof(rows) + y * W * 3",
                 "lambda s, y: C.addressof(rows) + y * W * 3 if n < 20 else 1 / 0"),
}


class CtypesExample(TempDir):
    def test_a_raising_callback_fails_the_picture_not_the_process(self):
        source = example("docs/five-exports.md", "## From Python (ctypes)")
        env = dict(os.environ, LD_LIBRARY_PATH=library_dir())
        for name, (text, raising) in RAISING.items():
            with self.subTest(name):
                self.assertEqual(source.count(text), 1, f"the example's {name} is no longer {text!r}")
                folder = self.path(name)
                os.mkdir(folder)
                done = run(folder, source.replace(text, raising), env)
                # SystemExit with the message, not a signal
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("ZeroDivisionError", done.stderr)
                self.assertIn("picture 20 was not recorded", done.stderr)
                video = Video(os.path.join(folder, "pictures.mp4"))
                self.assertEqual((video.width, video.height, len(video.pictures)), (320, 240, 20))
                self.assertEqual(video.times, [Fraction(n, 25) for n in range(20)])
                # picture 19's colour: blue, green, red bytes (4n, 128, 255 - 4n)
                got = video.pictures[19][100:140, 140:180].reshape(-1, 3).mean(axis=0)
                self.assertLess(np.abs(got - (255 - 76, 128, 76)).max(), 8, f"{name}: {got}")


if __name__ == "__main__":
    unittest.main()
