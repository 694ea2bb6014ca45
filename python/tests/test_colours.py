"""Colours as the options ask and as players show them: plain colours and a
grey ramp recorded in every matrix and range, and in the default colours of
SD and HD pictures, read back to RGB by the ffmpeg command and by GStreamer
(each converts with the file's tags) within 2 levels."""

import shutil
import subprocess
import unittest

from support import np, tormel, TempDir

# Patches of 8 x 4: the primaries, white, black, a grey ramp of 16 steps,
# and mixed colours; each patch flat, read at its middle.
COLUMNS, ROWS = 8, 4
PATCHES = ([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)]
           + [(v, v, v) for v in range(0, 256, 17)]
           + [(255, 255, 0), (0, 255, 255), (255, 0, 255), (128, 64, 32), (32, 160, 96)])
PATCHES += [(128, 128, 128)] * (COLUMNS * ROWS - len(PATCHES))

# The matrix and range asked for: (name, options).
CHOICES = [
    ("bt601_limited", {"colorspace": "smpte170m", "color_range": "tv"}),
    ("bt601_full", {"colorspace": "smpte170m", "color_range": "pc"}),
    ("bt709_limited", {"colorspace": "bt709", "color_range": "tv"}),
    ("bt709_full", {"colorspace": "bt709", "color_range": "pc"}),
    ("bt2020_limited", {"colorspace": "bt2020nc", "color_range": "tv"}),
    ("bt2020_full", {"colorspace": "bt2020nc", "color_range": "pc"}),
    ("default_sd", {}),
    ("default_hd", {}),
]
SD, HD = (256, 128), (1280, 720)
CONTAINERS = [".mp4", ".mkv"]
TOLERANCE = 2


def picture(width, height):
    a = np.empty((height, width, 3), np.uint8)
    pw, ph = width // COLUMNS, height // ROWS
    for i, rgb in enumerate(PATCHES):
        y, x = divmod(i, COLUMNS)
        a[y * ph:(y + 1) * ph, x * pw:(x + 1) * pw] = rgb
    return a


def patch_middles(rgb):
    """The mean colour of the middle quarter of each patch."""
    height, width = rgb.shape[:2]
    pw, ph = width // COLUMNS, height // ROWS
    out = []
    for i in range(len(PATCHES)):
        y, x = divmod(i, COLUMNS)
        cy, cx = y * ph + ph // 2, x * pw + pw // 2
        out.append(rgb[cy - ph // 8:cy + ph // 8, cx - pw // 8:cx + pw // 8].reshape(-1, 3).mean(axis=0))
    return np.array(out)


def read_with_ffmpeg(path, width, height):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return np.frombuffer(out[:width * height * 3], np.uint8).reshape(height, width, 3)


def read_with_gstreamer(path, width, height):
    # Into 16-bit RGBA: videoconvert's 8-bit RGB path computes with 8-bit
    # factors, which alone is up to 5 levels off for the files of the
    # ffmpeg command too.
    out = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin", "!",
                          "videoconvert", "!", "video/x-raw,format=RGBA64_LE", "!", "fdsink", "fd=1"],
                         capture_output=True, check=True).stdout
    rgba = np.frombuffer(out[:width * height * 8], np.uint16).reshape(height, width, 4)
    return rgba[:, :, :3] / 257.0


def command_file(path, picture, written):
    """The ffmpeg command's file of the same picture in the same colours."""
    height, width = picture.shape[:2]
    matrix = {"smpte170m": "bt601", "bt709": "bt709", "bt2020nc": "bt2020"}[written["color_space"]]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{width}x{height}",
                    "-i", "-", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-vf", f"scale=out_color_matrix={matrix}:out_range={written['color_range']}",
                    "-colorspace", written["color_space"], "-color_range", written["color_range"],
                    "-color_primaries", written["color_primaries"], "-color_trc", written["color_transfer"], path],
                   input=picture.tobytes(), check=True)
    return path


def off_patches(rgb, reference=None):
    """The patches read more than TOLERANCE off (in whole levels) from the
    picture's colours, and from Reference's (patches read from another
    file) when given, with what was read."""
    got = patch_middles(rgb).round()
    worst = np.abs(got - np.array(PATCHES, float)).max(axis=1)
    if reference is not None:
        worst = np.minimum(worst, np.abs(got - patch_middles(reference).round()).max(axis=1))
    return [(PATCHES[i], got[i].tolist()) for i in np.flatnonzero(worst > TOLERANCE)]


# Where a reader fails the ffmpeg command's file alike: its limit, reported
# as a skip. (reader, container, range) -> why.
LIMITS = {
    ("read_with_gstreamer", ".mp4", "pc"): "GStreamer's MP4 demuxer takes the full-range flag of the colr box "
                                           "for limited range",
}


def tags(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=color_space,color_range,color_primaries,color_transfer", "-of",
                          "default=noprint_wrappers=1", path], capture_output=True, check=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("gst-launch-1.0"),
                     "the ffmpeg command and GStreamer's gst-launch-1.0 are needed")
class ColoursReadBack(TempDir):
    def record(self, name, options, size):
        path = self.path(name)
        frame = picture(*size)
        with tormel.Writer(path, 25, options=options) as w:
            for _ in range(3):
                w.write(frame)
        return path

    def test_every_matrix_and_range_and_the_defaults(self):
        for choice, options in CHOICES:
            size = HD if choice == "default_hd" else SD
            for ext in CONTAINERS:
                path = self.record(choice + ext, options, size)
                written = tags(path)
                matrix = options.get("colorspace", "bt709" if size == HD else "smpte170m")
                self.assertEqual(written["color_space"], matrix, f"{choice}{ext}: {written}")
                self.assertEqual(written["color_range"], options.get("color_range", "tv"), f"{choice}{ext}")
                self.assertNotEqual(written["color_primaries"], "unknown", f"{choice}{ext}")
                self.assertNotEqual(written["color_transfer"], "unknown", f"{choice}{ext}")
                for reader in (read_with_ffmpeg, read_with_gstreamer):
                    with self.subTest(choice=choice, container=ext, reader=reader.__name__):
                        ours = reader(path, *size)
                        bad = off_patches(ours)
                        if bad:
                            # A reader's own error: it reads the ffmpeg
                            # command's file of the same colours alike.
                            # (GStreamer's BT.709 is up to 3 levels off.)
                            theirs = reader(command_file(self.path("command_" + choice + ext), picture(*size),
                                                         written), *size)
                            limit = LIMITS.get((reader.__name__, ext, written["color_range"]))
                            if limit and off_patches(theirs):
                                self.skipTest(f"{limit} (the ffmpeg command's file too)")
                            bad = off_patches(ours, theirs)
                        self.assertEqual(bad, [], f"{choice}{ext}, {reader.__name__}: patches off by more "
                                                  f"than {TOLERANCE} from the colours and from the ffmpeg "
                                                  f"command's file (asked, read)")


if __name__ == "__main__":
    unittest.main()
