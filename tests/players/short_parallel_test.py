#!/usr/bin/env python3
"""Very short H.264 recordings through parallel encoders read back as one
encoder's: for 1, 2 and 3 pictures in MP4, MOV, Matroska and MPEG-TS, the
packets' times (ffprobe) equal those of encoders=1, and GStreamer decodes
every picture of both.

    short_parallel_test.py TORMEL_COMMAND
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import players_test  # noqa: E402

CONTAINERS = [".mp4", ".mov", ".mkv", ".ts"]
LENGTHS = [1, 2, 3]


def record(command, path, pictures, encoders):
    # 25/s: N pictures in N/25 s, a little more so that rounding gives N.
    seconds = "%.3f" % (pictures / 25 + 0.001)
    return subprocess.run([command, "demo", path, "--seconds", seconds, "--size", "640x480", "--codec", "libx264",
                           "-O", "encoders=%d" % encoders, "--quiet"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def packets(path):
    out = players_test.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts,dts",
                            "-of", "csv=p=0", path])
    return out.stdout.split()


def main():
    command = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tormel-short-") as folder:
        for ext in CONTAINERS:
            for n in LENGTHS:
                name = "%s_%d" % (ext[1:], n)
                files = {}
                for encoders in (1, 3):
                    path = os.path.join(folder, "%s_%d%s" % (name, encoders, ext))
                    w = record(command, path, n, encoders)
                    if w.returncode != 0:
                        failures.append("%s encoders=%d: the command failed: %s" % (name, encoders, w.stderr[-300:]))
                        continue
                    files[encoders] = path
                    g = players_test.gst_in_own_process(path)
                    if g["frames"] != n or g["error"]:
                        failures.append("%s encoders=%d: GStreamer decoded %s of %d pictures (%s)" %
                                        (name, encoders, g["frames"], n, g["error"]))
                if len(files) == 2:
                    one, three = packets(files[1]), packets(files[3])
                    if len(one) != n or one != three:
                        failures.append("%s: packets (pts,dts) %s with three encoders, %s with one" %
                                        (name, three, one))
    for line in failures:
        print("FAILURE " + line)
    print("%d cases, %d failures" % (len(CONTAINERS) * len(LENGTHS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
