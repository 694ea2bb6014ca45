"""The recorder interface's defaults beside its peers' defaults, on the same
pictures: bytes, SSIM against the source pictures (the ffmpeg command's ssim
filter, in RGB) and the time from the first picture to the closed file.

    TORMEL_LIBRARY=build/src/libtormel.so PYTHONPATH=python \\
        /usr/bin/python3 bench/defaults_compare.py [OUT_DIR] [--only NAMES] [--keep]

NAMES: writers (tormel,imageio,opencv,pyav,ffmpeg), parallel, or encoders
(the library's defaults for each encoder on the plotted clip); --keep keeps
the source pictures (NAME.rgb) for trying settings by hand.

Peers: imageio (its ffmpeg writer), OpenCV's VideoWriter (avc1), PyAV
(libx264 at its defaults) and the ffmpeg command's usual recipe (libx264,
yuv420p). Pictures: a plotted curve (150 pictures of 1280x720, matplotlib's
Agg) and a photo timelapse (100 pictures of 1920x1080 panned over a
generated photo-like picture). Last, OpenCV's own parallel case: four MPEG-4
AVI files of 1020x900, 300 pictures each, written at once; the worst
picture's PSNR. Everything is made here; nothing is downloaded (imageio is
pointed at the installed ffmpeg command).
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

os.environ.setdefault("IMAGEIO_FFMPEG_EXE", "/usr/bin/ffmpeg")

FPS = 25


def plot_clip(count=150, width=1280, height=720):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(width / 100, height / 100), dpi=100)
    ax = fig.add_subplot(1, 1, 1)
    x = np.linspace(0, 4 * np.pi, 400)
    (line,) = ax.plot(x, np.sin(x))
    ax.set_ylim(-1.5, 1.5)
    ax.set_xlabel("x")
    ax.set_ylabel("sin(x + t)")
    ax.grid(True)
    pictures = []
    for i in range(count):
        line.set_ydata(np.sin(x + i * 0.1) * (1 + 0.3 * np.sin(i * 0.05)))
        ax.set_title(f"t = {i / FPS:.2f} s")
        fig.canvas.draw()
        rgba = np.asarray(fig.canvas.buffer_rgba())
        pictures.append(np.ascontiguousarray(rgba[:, :, :3]))
    plt.close(fig)
    return pictures


def photo_timelapse(count=100, width=1920, height=1080):
    """A large photo-like picture (smooth shapes at several scales, edges,
    fine texture), panned and slowly lit, with a little sensor noise in each
    picture."""
    rng = np.random.default_rng(7)
    big_w, big_h = width + 4 * count, height + count
    scene = np.zeros((big_h, big_w, 3), np.float32)
    for scale in (256, 64, 16, 4, 2):
        small = rng.random((big_h // scale + 2, big_w // scale + 2, 3), dtype=np.float32)
        up = np.kron(small, np.ones((scale, scale, 1), np.float32))[:big_h, :big_w]
        # Blur the blocks into smooth shapes with box filters along each axis.
        k = max(1, scale // 2)
        c = np.cumsum(np.pad(up, ((k, k), (0, 0), (0, 0)), mode="edge"), axis=0)
        up = (c[2 * k:] - c[:-2 * k])[:big_h] / (2 * k)
        c = np.cumsum(np.pad(up, ((0, 0), (k, k), (0, 0)), mode="edge"), axis=1)
        up = (c[:, 2 * k:] - c[:, :-2 * k])[:, :big_w] / (2 * k)
        scene += up * (scale / 340.0)
    scene = (scene - scene.min()) / (scene.max() - scene.min())
    # A horizon: sky above, ground below, a sharp edge between.
    rows = np.arange(big_h)[:, None, None]
    sky = np.array([0.55, 0.7, 0.95], np.float32)
    scene = np.where(rows < big_h * 0.4, 0.6 * sky + 0.4 * scene, scene * np.array([0.8, 0.7, 0.45], np.float32))
    pictures = []
    for i in range(count):
        light = 0.85 + 0.15 * np.sin(i / count * np.pi)
        crop = scene[i: i + height, 4 * i: 4 * i + width] * light
        noise = rng.normal(0, 0.004, crop.shape).astype(np.float32)
        pictures.append(np.clip((crop + noise) * 255, 0, 255).astype(np.uint8))
    return pictures


def with_tormel(path, pictures, options=None):
    import tormel

    with tormel.Writer(path, fps=FPS, options=options) as w:
        for p in pictures:
            w.write(p)


def with_imageio(path, pictures):
    import imageio

    w = imageio.get_writer(path, fps=FPS)
    for p in pictures:
        w.append_data(p)
    w.close()


def with_opencv(path, pictures):
    import cv2

    h, w = pictures[0].shape[:2]
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"avc1"), FPS, (w, h))
    if not writer.isOpened():
        raise RuntimeError("OpenCV cannot write avc1")
    for p in pictures:
        writer.write(np.ascontiguousarray(p[:, :, ::-1]))
    writer.release()


def with_pyav(path, pictures):
    import av

    h, w = pictures[0].shape[:2]
    with av.open(path, "w") as out:
        stream = out.add_stream("libx264", rate=FPS)
        stream.width, stream.height, stream.pix_fmt = w, h, "yuv420p"
        for p in pictures:
            for packet in stream.encode(av.VideoFrame.from_ndarray(p, format="rgb24")):
                out.mux(packet)
        for packet in stream.encode():
            out.mux(packet)


def with_ffmpeg(path, pictures):
    h, w = pictures[0].shape[:2]
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{w}x{h}",
           "-framerate", str(FPS), "-i", "-", "-c:v", "libx264", "-pix_fmt", "yuv420p", path]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE)
    for p in pictures:
        proc.stdin.write(p.tobytes())
    proc.stdin.close()
    if proc.wait():
        raise RuntimeError("ffmpeg failed")


def ssim(source_raw, size, path):
    """SSIM of the file against the source pictures, both as RGB; a file of
    another size (imageio makes sizes multiples of 16) is scaled back."""
    cmd = ["ffmpeg", "-v", "info", "-nostats", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size,
           "-framerate", str(FPS), "-i", source_raw, "-i", path, "-lavfi",
           f"[0:v]format=gbrp[a];[1:v]scale={size.replace('x', ':')},format=gbrp[b];[a][b]ssim", "-f", "null", "-"]
    err = subprocess.run(cmd, capture_output=True, text=True).stderr
    for line in err.splitlines():
        if "SSIM" in line and "All:" in line:
            return float(line.split("All:")[1].split()[0])
    raise RuntimeError("no SSIM from ffmpeg:\n" + err[-2000:])


WRITERS = [
    ("tormel", "mp4", with_tormel),
    ("imageio", "mp4", with_imageio),
    ("opencv", "mp4", with_opencv),
    ("pyav", "mp4", with_pyav),
    ("ffmpeg", "mp4", with_ffmpeg),
]


def compare(name, pictures, out_dir, only, keep=False):
    h, w = pictures[0].shape[:2]
    source = os.path.join(out_dir, name + ".rgb")
    with open(source, "wb") as f:
        for p in pictures:
            f.write(p.tobytes())
    print(f"\n{name}: {len(pictures)} pictures of {w}x{h}")
    print(f"{'writer':10} {'bytes':>10} {'SSIM':>8} {'seconds':>8}")
    for writer, ext, record in WRITERS:
        if only and writer not in only:
            continue
        path = os.path.join(out_dir, f"{name}_{writer}.{ext}")
        start = time.monotonic()
        try:
            record(path, pictures)
        except Exception as e:  # a peer missing here is reported, the rest go on
            print(f"{writer:10} failed: {e}")
            continue
        seconds = time.monotonic() - start
        print(f"{writer:10} {os.path.getsize(path):10d} {ssim(source, f'{w}x{h}', path):8.5f} {seconds:8.2f}",
              flush=True)
    if not keep:
        os.remove(source)


def parallel_mpeg4(out_dir, writers=4, count=300, width=1020, height=900):
    """OpenCV's parallel case through the recorder interface: four MPEG-4
    AVI files at once, the worst picture's PSNR read back."""
    import cv2

    def picture(i):
        # As OpenCV's test draws them: a plain ground, a red frame number
        # in the middle, a circle crossing the picture.
        img = np.zeros((height, width, 3), np.uint8)
        img[:] = (30, 140, 10)
        text = f"Frame {i + 1:02d}"
        (tw, th), base = cv2.getTextSize(text, cv2.FONT_HERSHEY_COMPLEX, 2, 5)
        cv2.putText(img, text, ((width - tw) // 2, (height - th) // 2 + base), cv2.FONT_HERSHEY_COMPLEX, 2,
                    (0, 0, 255), 5, cv2.LINE_AA)
        centre = (i * width // (count - 1), i * height // (count - 1))
        cv2.circle(img, centre, 50, (200, 25, 55), 8, cv2.LINE_AA)
        return img[:, :, ::-1].copy()  # RGB, as the recorder is given it

    pictures = [picture(i) for i in range(count)]
    paths = [os.path.join(out_dir, f"parallel_{k}.avi") for k in range(writers)]
    start = time.monotonic()
    threads = [threading.Thread(target=with_tormel, args=(p, pictures, {"codec": "mpeg4"})) for p in paths]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - start
    worst = 100.0
    for p in paths:
        cap = cv2.VideoCapture(p)
        for i in range(count):
            ok, bgr = cap.read()
            if not ok:
                raise RuntimeError(f"{p}: picture {i} missing")
            worst = min(worst, cv2.PSNR(np.ascontiguousarray(bgr[:, :, ::-1]), pictures[i]))
    print(f"\nparallel MPEG-4 AVI: {writers} x {count} pictures of {width}x{height}, "
          f"{sum(os.path.getsize(p) for p in paths) // writers} bytes each, worst PSNR {worst:.2f} dB, "
          f"{seconds:.2f} s")


# The library's defaults with other encoders, each in a container that
# holds it.
ENCODERS = [("libx265", "mkv"), ("libvpx", "webm"), ("libvpx-vp9", "webm"), ("libaom-av1", "mkv"),
            ("libsvtav1", "mkv"), ("mpeg4", "avi"), ("mpeg2video", "mpg"), ("mjpeg", "avi")]


def other_encoders(name, pictures, out_dir):
    h, w = pictures[0].shape[:2]
    source = os.path.join(out_dir, name + ".rgb")
    with open(source, "wb") as f:
        for p in pictures:
            f.write(p.tobytes())
    print(f"\n{name} with the library's defaults for each encoder")
    print(f"{'encoder':10} {'bytes':>10} {'SSIM':>8} {'seconds':>8}")
    for codec, ext in ENCODERS:
        path = os.path.join(out_dir, f"{name}_{codec}.{ext}")
        start = time.monotonic()
        try:
            with_tormel(path, pictures, {"codec": codec})
        except Exception as e:  # an encoder this FFmpeg lacks
            print(f"{codec:10} failed: {e}")
            continue
        seconds = time.monotonic() - start
        print(f"{codec:10} {os.path.getsize(path):10d} {ssim(source, f'{w}x{h}', path):8.5f} {seconds:8.2f}",
              flush=True)
    os.remove(source)


def main(argv):
    only = set()
    if "--only" in argv:
        i = argv.index("--only")
        only = set(argv[i + 1].split(","))
        del argv[i:i + 2]
    keep = "--keep" in argv  # the source pictures, for trying settings by hand
    if keep:
        argv.remove("--keep")
    out_dir = argv[1] if len(argv) > 1 else tempfile.mkdtemp(prefix="defaults_compare.")
    os.makedirs(out_dir, exist_ok=True)
    compare("plot", plot_clip(), out_dir, only, keep)
    compare("timelapse", photo_timelapse(), out_dir, only, keep)
    if not only or "parallel" in only:
        parallel_mpeg4(out_dir)
    if "encoders" in only:
        other_encoders("plot", plot_clip(), out_dir)


if __name__ == "__main__":
    main(sys.argv)
