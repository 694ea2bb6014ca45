"""tormel.distributed: recordings encoded in segments on a LocalCluster of
worker processes on loopback, joined, read back picture by picture."""

import ctypes
import json
import os
import subprocess
import sys

from support import TempDir, Video, colours, mount_namespaces, quadrants  # noqa: F401  (support first: the package of this tree)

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
COMMAND = os.path.join(os.environ.get("TORMEL_BUILD_DIR", ""), "tools", "tormel")
GST_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "players", "gst_probe.py")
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

    def assertGStreamerSees(self, path, count):
        """GStreamer's own demuxers decode every picture at the rate."""
        try:
            import gi  # noqa: F401
        except ImportError:
            return  # python3-gi is installed by the test script; by hand it may be missing
        run = subprocess.run([sys.executable, GST_PROBE, path], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout)
        self.assertEqual(seen["frames"], count, seen)
        self.assertAlmostEqual(seen["last_end"] - seen["first_pts"], count / 25, places=2)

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
                self.assertGStreamerSees(out, COUNT)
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

    @unittest.skipUnless(os.path.exists(COMMAND), "the command is not built")
    def test_command_with_local_workers(self):
        files = []
        for n in range(8):
            files.append(self.path(f"{n}.png"))
            PIL.Image.fromarray(picture(n)).save(files[-1])
        environment = dict(os.environ, TORMEL_PYTHON=sys.executable)
        out = self.path("command.mp4")
        run = subprocess.run([COMMAND, "encode", "-o", out, "--workers", "2", "--gop", "4", *files],
                             env=environment, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("8 pictures", run.stdout)
        self.assertPictures(out, count=8)
        with open(files[3], "wb") as f:
            f.write(b"not an image")
        bad = self.path("bad.mp4")
        run = subprocess.run([COMMAND, "encode", "-o", bad, "--workers", "2", "--gop", "4", *files],
                             env=environment, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 1)
        self.assertIn(files[3], run.stderr)
        self.assertFalse(os.path.exists(bad))
        run = subprocess.run([COMMAND, "encode", "-o", bad, "--workers", "2", "--gop", "4", "--keep-going", *files],
                             env=environment, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertPictures(bad, numbers=[0, 1, 2, 4, 5, 6, 7])
        run = subprocess.run([COMMAND, "encode", "-o", bad, "--workers", "2", "--scheduler", "tcp://127.0.0.1:1",
                              *files], env=environment, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn("exclude each other", run.stderr)
        run = subprocess.run([COMMAND, "encode", "-o", bad, "--workers", "2", "--background", "white", *files],
                             env=environment, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--background", run.stderr)

    @unittest.skipUnless(mount_namespaces(), "needs a mount namespace (root, not in a chroot) for a small tmpfs")
    def test_join_into_a_full_disk_leaves_no_file(self):
        full = self.path("full")
        os.mkdir(full)
        # A mount namespace of its own, so the small file system is seen by
        # this test's child only.
        noise = np.random.default_rng(1).integers(0, 256, (COUNT, 64, 96, 3), np.uint8)
        segments = []
        for a in range(0, COUNT, 7):
            data = D._record_segment(("array", noise[a:a + 7]), a, min(COUNT, a + 7), COUNT, b"x.mkv", (96, 64),
                                     (25, 1), b"g=7:crf=0", False)
            segments.append(self.path(f"{a}.seg"))
            with open(segments[-1], "wb") as f:
                f.write(data)
        script = ("import ctypes, os, sys, tormel.distributed as D\n"
                  "lib = D._library()\n"
                  "names = [os.fsencode(n) for n in sys.argv[2:]]\n"
                  "rc = lib.tormel_join(os.fsencode(sys.argv[1]), (ctypes.c_char_p * len(names))(*names), len(names))\n"
                  "print(rc, lib.tormel_last_error().decode())\n"
                  "print(os.listdir(os.path.dirname(sys.argv[1])))\n")
        run = subprocess.run(["unshare", "--mount", "sh", "-c",
                              f"mount -t tmpfs -o size=16k tmpfs '{full}' && exec \"$0\" \"$@\"",
                              sys.executable, "-c", script, os.path.join(full, "x.mkv"), *segments],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        result, listing = run.stdout.splitlines()[:2]
        self.assertTrue(result.startswith(f"{tormel.E_IO} "), result)
        self.assertIn("No space left on device", result)
        self.assertEqual(listing, "[]")

        # A worker that cannot write its segment: the recording fails, and
        # what it wrote goes.
        script = ("import ctypes, os, sys, numpy, tormel.distributed as D\n"
                  "lib = D._library()\n"
                  "noise = numpy.random.default_rng(1).integers(0, 256, (7, 64, 96, 3), numpy.uint8)\n"
                  "r = ctypes.c_void_p()\n"
                  "path = os.path.join(sys.argv[1], 's.seg').encode()\n"
                  "rc = lib.tormel_open_segment(ctypes.byref(r), path, b'x.mkv', 96, 64, 25, 1, 0, 7, 7, b'crf=0')\n"
                  "for n in range(7):\n"
                  "    rc = rc or lib.tormel_write(r, noise[n].ctypes.data, 96 * 3, 1, 96, 64, n)\n"
                  "rc = rc or lib.tormel_finish(r)\n"
                  "print(rc, lib.tormel_last_error().decode())\n"
                  "lib.tormel_free(r)\n"
                  "print(os.listdir(sys.argv[1]))\n")
        run = subprocess.run(["unshare", "--mount", "sh", "-c",
                              f"mount -t tmpfs -o size=16k tmpfs '{full}' && exec \"$0\" \"$@\"",
                              sys.executable, "-c", script, full], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        result, listing = run.stdout.splitlines()[:2]
        self.assertTrue(result.startswith(f"{tormel.E_IO} "), result)
        self.assertIn("No space left on device", result)
        self.assertEqual(listing, "[]")

    def test_images_as_the_command_shows_them(self):
        # Transparent parts over black, and the EXIF orientation applied.
        files = []
        for n in range(4):
            rgba = np.dstack([quadrants(n), np.full((64, 96), 255, np.uint8)])
            rgba[:, :48, 3] = 0  # the left half transparent
            files.append(self.path(f"{n}.png"))
            PIL.Image.fromarray(rgba).save(files[-1])
        turned = PIL.Image.fromarray(quadrants(4)[::-1, ::-1].copy())  # stored upside down
        exif = PIL.Image.Exif()
        exif[0x0112] = 3  # rotate by 180 degrees to show
        files.append(self.path("4.jpg"))
        turned.save(files[-1], quality=95, exif=exif)
        out = self.path("shown.mkv")
        D.encode(files, out, fps=25, client=client, g=4)
        v = Video(out)
        self.assertEqual(len(v.pictures), 5)
        for n in range(4):
            expected = colours(n).copy()
            expected[:, 0] = 0
            self.assertColours(v.pictures[n], expected, msg=f"picture {n}")
        self.assertColours(v.pictures[4], colours(4), msg="the turned picture")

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
