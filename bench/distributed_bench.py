#!/usr/bin/env python3
"""A recording encoded in segments on a Dask cluster of 1, 2 and 4 worker
processes, each pinned to its own set of cores as separate machines would
be, against one local recording (tormel.Writer, all the cores the workers
have together) and the ffmpeg command (the same cores).

    python3 bench/distributed_bench.py [--pictures N] [--size WxH] [--workers 1,2,4]
        [--cores-each C] [--encoder h264|av1] [--gop G] [--dir FOLDER]

The pictures are made on the workers (a function of the picture number), so
nothing but the segments crosses the network; the figures give what would
cross it per picture for image files (a name) and for a Dask array (the raw
picture). Run by bench/distributed.sh, which builds the library first.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import numpy as np  # noqa: E402

import tormel  # noqa: E402
import tormel.distributed as D  # noqa: E402

# The five exports' settings for H.264 (crf 16, preset slow, a GOP of 12),
# and an AV1 encoder at a slow setting.
SETTINGS = {
    "h264": {"codec": "libx264", "preset": "slow", "crf": 16, "g": 12},
    "av1": {"codec": "libaom-av1", "crf": 30, "cpu-used": 3, "g": 48},
}


def picture(n, width, height):
    """A moving pattern with some texture: what a render or a camera gives
    an encoder more than flat colours do."""
    y, x = np.mgrid[0:height, 0:width]
    r = (x + 3 * n) % 256
    g = (y * 2 + n) % 256
    b = ((x // 16 + y // 16 + n // 4) % 2) * 160 + (np.sin((x + n * 5) / 40.0) * 40 + 40)
    return np.dstack([r, g, b]).astype(np.uint8)


class Frames:
    """The pictures as a function the workers call (picklable by value)."""

    def __init__(self, width, height):
        self.width, self.height = width, height

    def __call__(self, n):
        return picture(n, self.width, self.height)


def start(command, environment):
    return subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    for p in processes:
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


def cluster_run(workers, cores_each, frames, count, out, options, folder):
    """Seconds for the whole job and for its join, on a scheduler with
    `workers` dask-worker processes, worker k on cores k*C to k*C+C-1."""
    import distributed
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(HERE, "..", "python"), HERE]))
    file = os.path.join(folder, f"scheduler-{workers}.json")
    processes = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                        "--scheduler-file", file], environment)]
    try:
        while not os.path.exists(file):
            time.sleep(0.05)
        for k in range(workers):
            cores = f"{k * cores_each}-{k * cores_each + cores_each - 1}"
            processes.append(start(["taskset", "-c", cores, "dask-worker", "--scheduler-file", file, "--host",
                                    "127.0.0.1", "--nthreads", "1", "--no-nanny", "--no-dashboard"], environment))
        with distributed.Client(scheduler_file=file) as client:
            client.wait_for_workers(workers, timeout=120)
            join = {}
            original = D._join

            def timed_join(*args):
                t = time.monotonic()
                try:
                    return original(*args)
                finally:
                    join["seconds"] = time.monotonic() - t

            D._join = timed_join
            try:
                t = time.monotonic()
                D.encode(frames, out, fps=25, client=client, count=count, threads=cores_each, **options)
                return time.monotonic() - t, join["seconds"]
            finally:
                D._join = original
    finally:
        stop(processes)


def local_run(cores, frames, count, out, options):
    t = time.monotonic()
    code = (f"import sys; sys.path[:0] = {[os.path.join(HERE, '..', 'python'), HERE]!r}\n"
            "import tormel, distributed_bench as B\n"
            f"f = B.Frames({frames.width}, {frames.height})\n"
            f"with tormel.Writer({out!r}, fps=25, **{options!r}) as w:\n"
            f"    for n in range({count}): w.write(f(n))\n")
    subprocess.run(["taskset", "-c", cores, sys.executable, "-c", code], check=True)
    return time.monotonic() - t


def ffmpeg_run(cores, frames, count, out, options):
    args = ["-c:v", options["codec"], "-g", str(options["g"]), "-crf", str(options["crf"])]
    if "preset" in options:
        args += ["-preset", options["preset"]]
    if "cpu-used" in options:
        args += ["-cpu-used", str(options["cpu-used"])]
    t = time.monotonic()
    ffmpeg = subprocess.Popen(["taskset", "-c", cores, "ffmpeg", "-v", "error", "-y", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-s", f"{frames.width}x{frames.height}", "-r", "25", "-i", "-",
                               *args, "-pix_fmt", "yuv420p", out], stdin=subprocess.PIPE)
    for n in range(count):
        ffmpeg.stdin.write(frames(n).tobytes())
    ffmpeg.stdin.close()
    ffmpeg.wait()
    return time.monotonic() - t


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pictures", type=int, default=1000)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--cores-each", type=int, default=3)
    parser.add_argument("--encoder", default="h264", choices=sorted(SETTINGS))
    parser.add_argument("--gop", type=int, default=None, help="the GOP (g) instead of the encoder's setting")
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    frames = Frames(width, height)
    options = dict(SETTINGS[args.encoder])
    if args.gop:
        options["g"] = args.gop
    folder = args.dir or tempfile.mkdtemp(prefix="tormel-bench-")
    counts = [int(w) for w in args.workers.split(",")]
    most = max(counts) * args.cores_each
    all_cores = f"0-{most - 1}"
    print(f"{args.pictures} pictures {args.size}, {args.encoder} {options}, {args.cores_each} cores a worker")
    print(f"{'run':<26}{'seconds':>9}{'pict/s':>9}{'speed-up':>10}{'join s':>8}{'MB':>9}{'KB/pict':>9}")

    def row(name, seconds, path, base=None, join=None):
        size = os.path.getsize(path)
        speed = f"{base / seconds:.2f}" if base else "-"
        print(f"{name:<26}{seconds:9.1f}{args.pictures / seconds:9.2f}{speed:>10}"
              f"{(f'{join:.2f}' if join is not None else '-'):>8}{size / 1e6:9.2f}{size / args.pictures / 1e3:9.1f}",
              flush=True)

    local = os.path.join(folder, "local.mkv")
    row(f"local Writer ({most} cores)", local_run(all_cores, frames, args.pictures, local, options), local)
    ff = os.path.join(folder, "ffmpeg.mkv")
    row(f"ffmpeg ({most} cores)", ffmpeg_run(all_cores, frames, args.pictures, ff, options), ff)
    base = None
    outputs = []
    for workers in counts:
        out = os.path.join(folder, f"cluster-{workers}.mkv")
        seconds, join = cluster_run(workers, args.cores_each, frames, args.pictures, out, options, folder)
        if base is None:
            base = seconds  # the speed-up is against the first cluster run
        row(f"cluster, {workers} worker(s)", seconds, out, base, join)
        outputs.append(out)
    same = len({open(o, "rb").read() for o in outputs}) == 1
    print(f"joined files byte-identical for {args.workers} workers: {same}")
    raw = width * height * 3
    print(f"network per picture: in, a file name (~40 B) or a raw array chunk ({raw / 1e6:.1f} MB); "
          f"out, the segment: {os.path.getsize(outputs[-1]) / args.pictures / 1e3:.1f} KB")
    if not args.dir:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
