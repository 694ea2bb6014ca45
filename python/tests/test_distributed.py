"""tormel.distributed: recordings encoded in segments on a LocalCluster of
worker processes on loopback, joined, read back picture by picture."""

import os
import sys

from support import TempDir, Video, colours, quadrants  # noqa: F401  (support first: the package of this tree)

try:
    import dask.array
    import distributed
except ImportError as e:
    print(f"skipped: {e} (python3-dask and python3-distributed are needed)")
    sys.exit(77)

import unittest

import numpy as np
import PIL.Image

import tormel
import tormel.distributed as D

COUNT = 14  # colours(n) tells pictures up to 15 apart
cluster = client = None


def setUpModule():
    global cluster, client
    # Worker processes of their own, reachable on loopback only.
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    client.wait_for_workers(3)


def tearDownModule():
    client.close()
    cluster.close()


def picture(n):
    return quadrants(n)


class Joined(TempDir):
    def assertPictures(self, path, count=COUNT, numbers=None):
        v = Video(path)
        numbers = list(range(count)) if numbers is None else numbers
        self.assertEqual(len(v.pictures), len(numbers))
        start = v.times[0]
        for k, n in enumerate(numbers):
            self.assertEqual((v.times[k] - start) * 25, n, f"picture {k}")
            self.assertColours(v.pictures[k], colours(n), msg=f"picture {n}")
        return v

    def test_sources_and_containers(self):
        files = []
        for n in range(COUNT):
            files.append(self.path(f"{n:03}.png"))
            PIL.Image.fromarray(picture(n)).save(files[-1])
        array = dask.array.from_array(np.stack([picture(n) for n in range(COUNT)]), chunks=(5, -1, -1, -1))
        cases = [("files.mp4", files, {}), ("array.mkv", array, {}), ("function.ts", picture, {"codec": "libx264"}),
                 ("vp9.mkv", picture, {"codec": "libvpx-vp9", "deadline": "realtime", "cpu-used": 8})]
        for name, frames, options in cases:
            with self.subTest(name):
                out = self.path(name)
                count = COUNT if callable(frames) else None
                seen = []
                D.encode(frames, out, fps=25, client=client, count=count, g=4, progress=lambda d, t: seen.append(d),
                         **options)
                v = self.assertPictures(out)
                self.assertEqual(v.codec, "vp9" if options.get("codec") == "libvpx-vp9" else "h264")
                self.assertEqual(seen[-1], COUNT)
                self.assertEqual(sorted(seen), seen)
                # Nothing is left beside the file.
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith(".") or ".part-" in f], [])

    def test_same_bytes_on_one_worker(self):
        out3, out1 = self.path("three.mp4"), self.path("one.mp4")
        D.encode(picture, out3, fps=25, client=client, count=COUNT, g=4)
        with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None) as one, distributed.Client(one) as c:
            D.encode(picture, out1, fps=25, client=c, count=COUNT, g=4)
        with open(out3, "rb") as a, open(out1, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_unreadable_picture(self):
        files = []
        for n in range(8):
            files.append(self.path(f"{n}.png"))
            PIL.Image.fromarray(picture(n)).save(files[-1])
        with open(files[5], "wb") as f:
            f.write(b"not an image")
        out = self.path("bad.mkv")
        with self.assertRaises(tormel.Error) as caught:
            D.encode(files, out, fps=25, client=client, g=4)
        self.assertIn(files[5], str(caught.exception))
        self.assertFalse(os.path.exists(out))
        D.encode(files, out, fps=25, client=client, g=4, keep_going=True)
        self.assertPictures(out, numbers=[0, 1, 2, 3, 4, 6, 7])

    def test_refusals_before_any_task(self):
        with self.assertRaises(tormel.ArgumentError):
            D.encode(picture, self.path("x.mp4"), client=client)  # no count
        with self.assertRaises(tormel.OptionError):
            D.encode(picture, self.path("x.mp4"), client=client, count=4, no_such_option=1)

    def test_segment_length_follows_the_gop_only(self):
        self.assertEqual(D.segment_length(1000, 250), 250)
        self.assertEqual(D.segment_length(10, 250), 250)
        self.assertEqual(D.segment_length(250 * D.MOST_SEGMENTS * 3, 250), 750)


if __name__ == "__main__":
    unittest.main()
