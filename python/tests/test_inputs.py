"""Every kind of picture the Writer takes, recorded and read back: the
number of pictures, their times, size and the colour of each quadrant."""

import tracemalloc
import unittest
from fractions import Fraction

from support import np, tormel, TempDir, Video, W, H, colours, quadrants, grey_of
import PIL.Image

N = 6


def rgb(n):
    return quadrants(n)


def strided(a):
    """The picture inside a wider array: rows further apart than their length."""
    big = np.zeros((a.shape[0], a.shape[1] + 13, a.shape[2]), np.uint8)
    big[:, 5:5 + a.shape[1]] = a
    return big[:, 5:5 + a.shape[1]]


def bottom_up(a):
    """Rows stored bottom row first, seen top first: a negative row stride."""
    return np.ascontiguousarray(a[::-1])[::-1]


def reversed_channels(a):
    """An RGB view of BGR memory (frame[..., ::-1] of an OpenCV picture)."""
    return np.ascontiguousarray(a[..., ::-1])[..., ::-1]


def read_only(a):
    a = a.copy()
    a.setflags(write=False)
    return a


def with_alpha(a, order):
    alpha = np.full(a.shape[:2] + (1,), 77, np.uint8)  # ignored
    return np.concatenate([a if order == "rgb" else a[..., ::-1], alpha], axis=2)


def padded_rows(a, pad):
    """Bytes of a picture whose rows are `pad` bytes longer than its pixels."""
    h, w, c = a.shape
    out = np.full((h, w * c + pad), 0xEE, np.uint8)
    out[:, :w * c] = a.reshape(h, w * c)
    return out.tobytes()


def grey_expected(n):
    g = colours(n)[..., 1]
    return np.stack([g, g, g], axis=-1)


# name -> (make the frame of picture n, write() keywords, Writer keywords, expected colours of n)
CASES = {
    "rgb array": (rgb, {}, {}, colours),
    "bgr array, Writer order": (lambda n: rgb(n)[..., ::-1].copy(), {}, {"order": "bgr"}, colours),
    "bgr array, write order": (lambda n: rgb(n)[..., ::-1].copy(), {"order": "bgr"}, {}, colours),
    "bgr array, pixel_format": (lambda n: rgb(n)[..., ::-1].copy(), {"pixel_format": "bgr24"}, {}, colours),
    "rgba array": (lambda n: with_alpha(rgb(n), "rgb"), {}, {}, colours),
    "bgra array": (lambda n: with_alpha(rgb(n), "bgr"), {}, {"order": "bgr"}, colours),
    "grey HxW": (lambda n: grey_of(rgb(n)), {}, {}, grey_expected),
    "grey HxWx1": (lambda n: grey_of(rgb(n))[:, :, None], {}, {}, grey_expected),
    "strided rows": (lambda n: strided(rgb(n)), {}, {}, colours),
    "strided rgba rows": (lambda n: strided(with_alpha(rgb(n), "rgb")), {}, {}, colours),
    "bottom-up rows": (lambda n: bottom_up(rgb(n)), {}, {}, colours),
    "bottom-up grey": (lambda n: bottom_up(grey_of(rgb(n))[:, :, None])[:, :, 0], {}, {}, grey_expected),
    "reversed channels": (lambda n: reversed_channels(rgb(n)), {}, {}, colours),
    "reversed channels, bgr": (lambda n: reversed_channels(rgb(n)[..., ::-1].copy()), {}, {"order": "bgr"},
                               colours),
    "read-only array": (lambda n: read_only(rgb(n)), {}, {}, colours),
    "PIL RGB": (lambda n: PIL.Image.fromarray(rgb(n), "RGB"), {}, {}, colours),
    "PIL RGBA": (lambda n: PIL.Image.fromarray(with_alpha(rgb(n), "rgb"), "RGBA"), {}, {}, colours),
    "PIL L": (lambda n: PIL.Image.fromarray(grey_of(rgb(n)), "L"), {}, {}, grey_expected),
    "PIL P (converted)": (lambda n: PIL.Image.fromarray(rgb(n), "RGB").quantize(8), {}, {}, colours),
    "PIL CMYK (converted)": (lambda n: PIL.Image.fromarray(rgb(n), "RGB").convert("CMYK"), {}, {}, colours),
    "bytes rgb24": (lambda n: rgb(n).tobytes(), {"pixel_format": "rgb24", "size": (W, H)}, {}, colours),
    "bytes bgr24": (lambda n: rgb(n)[..., ::-1].tobytes(), {"pixel_format": "bgr24", "size": (W, H)}, {},
                    colours),
    "bytes bgra with stride": (lambda n: padded_rows(with_alpha(rgb(n), "bgr"), 12),
                               {"pixel_format": "bgra", "size": (W, H), "stride": W * 4 + 12}, {}, colours),
    "bytes gray": (lambda n: grey_of(rgb(n)).tobytes(), {"pixel_format": "gray", "size": (W, H)}, {},
                   grey_expected),
    "bytearray rgba": (lambda n: bytearray(with_alpha(rgb(n), "rgb").tobytes()),
                       {"pixel_format": "rgba", "size": (W, H)}, {}, colours),
    "HxWx4 memoryview (buffer_rgba)": (lambda n: memoryview(read_only(with_alpha(rgb(n), "rgb"))), {}, {},
                                       colours),
    "read-only memoryview": (lambda n: memoryview(padded_rows(rgb(n), 3)),
                             {"pixel_format": "rgb24", "size": (W, H), "stride": W * 3 + 3}, {}, colours),
}


class InputKinds(TempDir):
    def test_each_kind_reads_back(self):
        for name, (make, write_args, writer_args, expected) in CASES.items():
            with self.subTest(name):
                path = self.path(name.replace(" ", "_").replace(",", "") + ".mkv")
                with tormel.Writer(path, fps=10, crf=10, **writer_args) as w:
                    for n in range(N):
                        w.write(make(n), **write_args)
                video = Video(path)
                self.assertEqual((video.width, video.height), (W, H))
                self.assertEqual(len(video.pictures), N)
                self.assertEqual(video.times, [Fraction(n, 10) for n in range(N)])
                for n, picture in enumerate(video.pictures):
                    self.assertColours(picture, expected(n), msg=f"{name}, picture {n}")

    def test_layouts_change_between_pictures(self):
        # Each call states its own layout: one recording may take them all.
        path = self.path("mixed.mp4")
        makers = [CASES[k] for k in ("rgb array", "bgr array, write order", "rgba array", "PIL RGB",
                                      "bytes bgr24", "grey HxW")]
        with tormel.Writer(path, fps=25) as w:
            for n, (make, write_args, _, _) in enumerate(makers):
                w.write(make(n), **write_args)
        video = Video(path)
        self.assertEqual(len(video.pictures), len(makers))
        for n, (_, _, _, expected) in enumerate(makers):
            self.assertColours(video.pictures[n], expected(n), msg=f"picture {n}")

    def test_numbers_give_the_times(self):
        path = self.path("numbers.mp4")
        with tormel.Writer(path, fps=Fraction(30000, 1001)) as w:
            for n in (0, 1, 4, 5, 9):
                w.write(rgb(n), n)
            self.assertEqual(w.info.pictures, 5)
        video = Video(path)
        self.assertEqual(video.times, [Fraction(n * 1001, 30000) for n in (0, 1, 4, 5, 9)])
        for picture, n in zip(video.pictures, (0, 1, 4, 5, 9)):
            self.assertColours(picture, colours(n), msg=f"picture {n}")

    def test_arrays_are_not_copied(self):
        # A 1280x720 picture is 2.7 MB; the package may allocate a few
        # small objects per call, never a picture.
        big = np.zeros((720, 1280 + 8, 4), np.uint8)
        frames = {"contiguous": np.zeros((720, 1280, 3), np.uint8), "strided": big[:, 4:1284],
                  "bottom-up": np.zeros((720, 1280, 3), np.uint8)[::-1],
                  "reversed channels": np.zeros((720, 1280, 3), np.uint8)[..., ::-1],
                  "bytearray": bytearray(1280 * 720 * 3)}
        for name, frame in frames.items():
            with self.subTest(name):
                args = {"pixel_format": "rgb24", "size": (1280, 720)} if name == "bytearray" else {}
                with tormel.Writer(self.path("big.mkv"), fps=25, codec="rawvideo") as w:
                    w.write(frame, **args)  # opens the recording: not measured
                    tracemalloc.start()
                    try:
                        for _ in range(3):
                            w.write(frame, **args)
                        peak = tracemalloc.get_traced_memory()[1]
                    finally:
                        tracemalloc.stop()
                self.assertLess(peak, 64 * 1024, f"{name}: {peak} bytes allocated for three pictures")


def odd_picture(n, width, height):
    """The test picture cut to width x height, its last column and row white."""
    a = quadrants(n).copy()
    a[:, width - 1] = 255
    a[height - 1, :] = 255
    return np.ascontiguousarray(a[:height, :width])


# name -> (the odd picture n of width x height as this kind, write() keywords, expected colours)
PADDED = {
    "rgb array": (odd_picture, lambda w, h: {}, colours),
    "grey array": (lambda n, w, h: grey_of(odd_picture(n, w, h)), lambda w, h: {}, grey_expected),
    "bgra bytes with stride": (lambda n, w, h: padded_rows(with_alpha(odd_picture(n, w, h), "bgr"), 12),
                               lambda w, h: {"pixel_format": "bgra", "size": (w, h), "stride": w * 4 + 12},
                               colours),
}


class Padding(TempDir):
    def test_odd_sizes_are_padded_with_the_last_column_and_row(self):
        for width, height in ((W - 1, H), (W, H - 1), (W - 1, H - 1)):
            for name, (make, write_args, expected) in PADDED.items():
                with self.subTest(size=(width, height), kind=name):
                    path = self.path("odd.mkv")
                    with tormel.Writer(path, fps=25, pad=True, codec="rawvideo") as w:
                        for n in range(3):
                            w.write(make(n, width, height), **write_args(width, height))
                        self.assertEqual(w.size, (width, height))
                        self.assertEqual((w.info.width, w.info.height), (W, H))
                    video = Video(path)
                    self.assertEqual((video.width, video.height, len(video.pictures)), (W, H, 3))
                    for n, picture in enumerate(video.pictures):
                        p = picture.astype(int)
                        self.assertColours(picture, expected(n), msg=f"picture {n}")
                        # The added column or row repeats the white last one.
                        if width < W:
                            self.assertGreater(p[:, W - 1].min(), 240, f"picture {n}: added column")
                        if height < H:
                            self.assertGreater(p[H - 1].min(), 240, f"picture {n}: added row")


if __name__ == "__main__":
    unittest.main()
