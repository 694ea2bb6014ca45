#!/usr/bin/env python3
"""Python writers side by side: 300 pictures of 1280x720 from numpy into an
H.264 MP4 through the tormel package, PyAV and OpenCV's cv2.VideoWriter.
The "tormel default" row gives the package nothing but the rate; "PyAV as
tormel default" is PyAV at the settings that default takes (the ratios of
the default row are against it).

    python3 bench/python_bench.py [--runs N] [--frames N] [--dir FOLDER]

Each recording runs in a process of its own, interleaved (tormel, PyAV,
OpenCV, tormel, ...); the figures are the median of the runs: wall time of
the whole recording (pictures made, handed over, file finished), the CPU
time of all its threads and peak resident memory (ru_maxrss of that
process). The pictures are made in
place in one array, the same for every writer. x264 gets the same settings
where the writer lets them be set (preset, crf, GOP, automatic frame
threads); OpenCV sets its own (a bit rate, GOP 12) and wants BGR, so its
loop converts each picture as its users must. The "pictures only" row is
the same loop writing nothing: what every row holds besides the writer.

The tormel package is this tree's (python/); the library is found as the
package finds it (TORMEL_LIBRARY=build-release/src, for instance).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

WIDTH, HEIGHT, RATE = 1280, 720, 30
PRESET, CRF, GOP = "slow", 20, 12
HERE = os.path.dirname(os.path.abspath(__file__))


def pictures(count):
    """Yields one RGB array, changed in place for each picture: a gradient
    moving by a step a picture, with a bouncing square."""
    import numpy as np
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    base = np.stack([x * 255 // WIDTH, y * 255 // HEIGHT, (x + y) * 255 // (WIDTH + HEIGHT)], axis=-1)
    base = base.astype(np.uint8)
    frame = np.empty_like(base)
    for t in range(count):
        np.add(base, np.uint8(t % 256), out=frame)
        sx, sy = (37 * t) % (WIDTH - 128), (23 * t) % (HEIGHT - 128)
        frame[sy:sy + 128, sx:sx + 128] = (255 - t % 256, 40, t % 256)
        yield frame


def record_tormel(path, count):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    import tormel
    # The library's own choice of encoders at these settings (several in
    # parallel from 2 cores on, for a GOP this short).
    with tormel.Writer(path, fps=RATE, codec="libx264", preset=PRESET, crf=CRF, g=GOP) as w:
        for frame in pictures(count):
            w.write(frame)
    return {}


def record_tormel_default(path, count):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    import tormel
    # Nothing but the rate: the package's own defaults.
    with tormel.Writer(path, fps=RATE) as w:
        for frame in pictures(count):
            w.write(frame)
    return {}


def record_pyav(path, count, gop=GOP, options=None):
    import av
    with av.open(path, "w") as container:
        stream = container.add_stream("libx264", rate=RATE)
        stream.width, stream.height, stream.pix_fmt = WIDTH, HEIGHT, "yuv420p"
        stream.codec_context.gop_size = gop
        stream.codec_context.thread_type = "AUTO"  # frame threads, as libavcodec's default
        stream.codec_context.thread_count = 0
        stream.options = options or {"preset": PRESET, "crf": str(CRF)}
        for frame in pictures(count):
            for packet in stream.encode(av.VideoFrame.from_ndarray(frame, format="rgb24")):
                container.mux(packet)
        for packet in stream.encode():
            container.mux(packet)
    return {}


def record_pyav_as_default(path, count):
    # The settings the tormel package takes by default for H.264 (its notes
    # say them): preset veryslow, tune ssim, crf 21, a key picture every ten
    # seconds.
    return record_pyav(path, count, 10 * RATE, {"preset": "veryslow", "tune": "ssim", "crf": "21"})


def record_opencv(path, count):
    import cv2
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"avc1"), RATE, (WIDTH, HEIGHT))
    if not writer.isOpened():
        raise SystemExit("cv2.VideoWriter could not open an H.264 writer")
    for frame in pictures(count):
        writer.write(cv2.cvtColor(frame, cv2.COLOR_RGB2BGR))
    writer.release()
    return {}


def record_nothing(path, count):
    for _ in pictures(count):
        pass
    return {}


WRITERS = {
    "tormel": record_tormel,
    "PyAV": record_pyav,
    "tormel default": record_tormel_default,
    "PyAV as tormel default": record_pyav_as_default,
    "OpenCV": record_opencv,
    "pictures only": record_nothing,
}


def child(name, path, count):
    start = time.perf_counter()
    extra = WRITERS[name](path, count)
    print(json.dumps(dict(extra, seconds=time.perf_counter() - start)))


def run_child(name, path, count):
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--child", name, path, str(count)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{name}: exit status {process.returncode}")
    result = json.loads(out)
    result["peak_mib"] = usage.ru_maxrss / 1024  # KiB on Linux
    result["cpu"] = usage.ru_utime + usage.ru_stime
    return result


def pictures_in(path):
    import av
    with av.open(path) as container:
        return sum(1 for _ in container.decode(video=0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else ".")
    parser.add_argument("--writers", default=",".join(WRITERS))
    parser.add_argument("--child", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.child[0], args.child[1], int(args.child[2]))

    names = args.writers.split(",")
    results = {name: [] for name in names}
    files = {}
    for run in range(args.runs):
        for name in names:
            path = os.path.join(args.dir, f"tormel-python-bench-{name.replace(' ', '_').replace('=', '')}.mp4")
            r = run_child(name, path, args.frames)
            results[name].append(r)
            files[name] = path
            print(f"run {run + 1} {name}: {r['seconds']:.2f} s, {r['peak_mib']:.0f} MiB", file=sys.stderr)

    print(f"{args.frames} pictures of {WIDTH}x{HEIGHT} from numpy, H.264 preset {PRESET} crf {CRF} GOP {GOP} "
          "(the default rows: the package's defaults), "
          f"median of {args.runs} interleaved runs, {len(os.sched_getaffinity(0))} cores")
    print("| writer | seconds | pictures/s | time / PyAV | CPU s | peak MiB | memory / PyAV | pictures read back |")
    print("|---|---|---|---|---|---|---|---|")
    median = {n: (statistics.median(r["seconds"] for r in results[n]),
                  statistics.median(r["peak_mib"] for r in results[n]),
                  statistics.median(r["cpu"] for r in results[n])) for n in names}
    for name in names:
        seconds, peak, cpu = median[name]
        # Each tormel row against PyAV at its settings.
        reference = median.get("PyAV as tormel default" if "default" in name else "PyAV")
        read = pictures_in(files[name]) if name != "pictures only" else "-"
        time_ratio = f"{seconds / reference[0]:.2f}" if reference else "-"
        memory_ratio = f"{peak / reference[1]:.2f}" if reference else "-"
        print(f"| {name} | {seconds:.2f} | {args.frames / seconds:.1f} | {time_ratio} | {cpu:.1f} | {peak:.0f} | "
              f"{memory_ratio} | {read} |")
        if name != "pictures only":
            os.remove(files[name])


if __name__ == "__main__":
    main()
