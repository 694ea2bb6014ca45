"""What the tests share: the package from this source tree, pictures whose
colours tell their place and number, and reading a video back with PyAV."""

import os
import shutil
import sys
import tempfile
import unittest
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # the package of this tree, not an installed one

try:
    import numpy as np
    import av
    import PIL.Image  # noqa: F401  (the tests of PIL input need it)
except ImportError as e:  # the test script installs them; run by hand without, say so plainly
    print(f"skipped: {e} (python3-numpy, python3-pil and python3-av are needed)")
    sys.exit(77)

import tormel  # noqa: E402

W, H = 96, 64  # even; quadrants of 48x32, wide enough for 4:2:0 chroma and x264's blocks


def mount_namespaces():
    """Whether this process may make a mount namespace of its own, for a
    small file system that fills (root, and not inside a chroot whose root
    is no mount point)."""
    if os.geteuid() != 0 or not os.path.exists("/proc/self/ns/mnt") or not shutil.which("unshare"):
        return False
    import subprocess
    return subprocess.run(["unshare", "--mount", "true"], capture_output=True, timeout=30).returncode == 0


def colours(n):
    """The RGB colours of the four quadrants of picture n (n < 16): each
    has distinct red and blue, so a swapped order shows, and each quadrant
    another colour, so a flip or a mirror shows."""
    return np.array([[(200, 40 + 8 * n, 90), (30, 180, 60 + 8 * n)],
                     [(60 + 8 * n, 90, 220), (250 - 8 * n, 250, 20)]], np.uint8)


def quadrants(n, width=W, height=H):
    """An HxWx3 RGB picture of the four colours of picture n."""
    c = colours(n)
    a = np.empty((height, width, 3), np.uint8)
    hy, hx = height // 2, width // 2
    a[:hy, :hx], a[:hy, hx:], a[hy:, :hx], a[hy:, hx:] = c[0, 0], c[0, 1], c[1, 0], c[1, 1]
    return a


def grey_of(rgb):
    """The grey picture the tests derive from an RGB one (its green)."""
    return np.ascontiguousarray(rgb[:, :, 1])


class Video:
    """A file read back: its pictures as RGB arrays, their times in seconds
    (exact fractions), the stream's size and rate."""

    def __init__(self, path):
        with av.open(path) as container:
            stream = container.streams.video[0]
            self.width, self.height = stream.codec_context.width, stream.codec_context.height
            self.rate = stream.average_rate
            self.codec = stream.codec_context.name
            self.pictures, self.times, self.key = [], [], []
            for frame in container.decode(stream):
                self.pictures.append(frame.to_ndarray(format="rgb24"))
                self.times.append(Fraction(frame.pts) * stream.time_base)
                self.key.append(bool(frame.key_frame))


def quadrant_means(picture):
    """The mean colour of the middle of each quadrant, away from the edges
    where chroma subsampling and the encoder blend neighbours."""
    h, w = picture.shape[:2]
    qy, qx = h // 4, w // 4
    out = np.empty((2, 2, 3))
    for i, y in enumerate((qy, 3 * qy)):
        for j, x in enumerate((qx, 3 * qx)):
            out[i, j] = picture[y - qy // 2:y + qy // 2, x - qx // 2:x + qx // 2].reshape(-1, 3).mean(axis=0)
    return out


class TempDir(unittest.TestCase):
    """A test case with a fresh folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tormel-py-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertColours(self, picture, expected, tolerance=12, msg=None):
        got = quadrant_means(picture)
        worst = float(np.abs(got - expected.astype(float)).max())
        self.assertLessEqual(worst, tolerance, f"{msg}: quadrants {got.round().tolist()} "
                                               f"expected {expected.tolist()}")
