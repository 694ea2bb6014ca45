"""Pictures of more than 8 bits a component and views of any strides:
uint16 and float arrays recorded at the depth the encoder keeps, read back
as 16-bit pixels; views whose pixels are not side by side copied and
recorded; NaN refused, values outside [0, 1] clipped and told once."""

import logging
import unittest

from support import np, av, tormel, TempDir, Video, W, H, colours, quadrants

N = 3


def ramp(n, channels):
    """An HxWxC uint16 picture over the whole 16-bit range, every low bit
    used, different for each n."""
    y, x, c = np.mgrid[0:H, 0:W, 0:channels]
    return ((((x + y * W) * 21 + c * 9973 + n * 257)) % 65536).astype(np.uint16)


def read_deep(path, channels):
    """The pictures of path as uint16 arrays (HxW for grey, HxWx3 RGB)."""
    with av.open(path) as container:
        stream = container.streams.video[0]
        return [frame.to_ndarray(format="gray16le" if channels == 1 else "rgb48le").reshape(H, W, -1)
                for frame in container.decode(stream)]


def every_other_pixel(a):
    """frame[:, ::2] of a picture twice as wide: the imageio writer suite's
    not-contiguous case."""
    wide = np.zeros((a.shape[0], 2 * a.shape[1]) + a.shape[2:], a.dtype)
    wide[:, ::2] = a
    return wide[:, ::2]


def channel_slice(a):
    """The first three channels of an RGBA picture: pixels 4 apart."""
    rgba = np.zeros(a.shape[:2] + (4,), a.dtype)
    rgba[..., :3] = a
    return rgba[..., :3]


# name -> the picture made from quadrants(n) (uint8 RGB), recorded as RGB.
ANY_VIEW = {
    "every other pixel (imageio not contiguous)": every_other_pixel,
    "transposed": lambda a: np.ascontiguousarray(a.transpose(1, 0, 2)).transpose(1, 0, 2),
    "Fortran order": np.asfortranarray,
    "a channel slice of RGBA": channel_slice,
    "rgba reversed (argb)": lambda a: np.ascontiguousarray(np.dstack([a, np.full(a.shape[:2], 7, np.uint8)])[
        ..., ::-1])[..., ::-1],
    "uint16": lambda a: a.astype(np.uint16) * 257,
    "uint16, every other pixel": lambda a: every_other_pixel(a.astype(np.uint16) * 257),
    "float64 in [0, 1]": lambda a: a / 255.0,
    "float32 in [0, 1]": lambda a: (a / 255.0).astype(np.float32),
    "float32, Fortran order": lambda a: np.asfortranarray((a / 255.0).astype(np.float32)),
}


class AnyView(TempDir):
    def test_every_view_is_recorded_as_its_picture(self):
        for name, make in ANY_VIEW.items():
            with self.subTest(name):
                path = self.path("view.mkv")
                with tormel.Writer(path, fps=25, crf=10) as w:
                    for n in range(N):
                        w.write(make(quadrants(n)))
                video = Video(path)
                self.assertEqual(len(video.pictures), N)
                for n, picture in enumerate(video.pictures):
                    self.assertColours(picture, colours(n), msg=f"picture {n}")

    def test_bgr_order_of_deep_arrays(self):
        for name, make in {"uint16": lambda a: a.astype(np.uint16) * 257,
                           "float32": lambda a: (a / 255.0).astype(np.float32)}.items():
            with self.subTest(name):
                path = self.path("bgr.mkv")
                with tormel.Writer(path, fps=25, order="bgr", crf=10) as w:
                    for n in range(N):
                        w.write(make(np.ascontiguousarray(quadrants(n)[..., ::-1])))
                for n, picture in enumerate(Video(path).pictures):
                    self.assertColours(picture, colours(n), msg=f"picture {n}")

    def test_copies_go_into_one_buffer_kept_by_the_writer(self):
        with tormel.Writer(self.path("kept.mkv"), fps=25) as w:
            w.write(every_other_pixel(quadrants(0)))
            kept = w._staging._buffer
            w.write(every_other_pixel(quadrants(1)))
            self.assertIs(w._staging._buffer, kept)


# name -> (file, codec, channels, the stream's pixel format, pictures,
# array type): read back bit for bit.
EXACT = {
    # The OpenCV writer suite's 16-bit case: 30 grey pictures in FFV1, AVI and Matroska.
    "grey uint16, FFV1 in AVI (OpenCV videoio_ffmpeg_16bit)": ("grey.avi", "ffv1", 1, "gray16le", 30, np.uint16),
    "grey uint16, FFV1 in Matroska (OpenCV videoio_ffmpeg_16bit)": ("grey.mkv", "ffv1", 1, "gray16le", 30,
                                                                   np.uint16),
    "colour uint16, FFV1": ("colour.mkv", "ffv1", 3, "gbrp16le", N, np.uint16),
    "RGBA uint16, PNG": ("colour.mov", "png", 4, "rgb48be", N, np.uint16),
    "grey uint16, PNG": ("grey.mov", "png", 1, "gray16be", N, np.uint16),
    "grey float32, FFV1": ("grey.mkv", "ffv1", 1, "gray16le", N, np.float32),
    "colour float64, PNG": ("colour.mov", "png", 3, "rgb48be", N, np.float64),
}


class SixteenBits(TempDir):
    def test_lossless_encoders_give_back_every_bit(self):
        for name, (file, codec, channels, pixel_format, pictures, kind) in EXACT.items():
            with self.subTest(name):
                path = self.path(file)
                written = [ramp(n, channels) for n in range(pictures)]
                with tormel.Writer(path, fps=25, codec=codec) as w:
                    for picture in written:
                        w.write(picture if kind == np.uint16 else (picture / 65535.0).astype(kind))
                    self.assertEqual(w.info.pixel_format, pixel_format)
                got = read_deep(path, channels)
                self.assertEqual(len(got), pictures)
                for n, picture in enumerate(got):
                    expected = written[n][..., :min(channels, 3)]
                    self.assertTrue(np.array_equal(picture, expected.reshape(picture.shape)), f"picture {n}")

    def test_ten_bit_and_eight_bit_encoders(self):
        # A smooth 16-bit grey ramp through libx264 made lossless: within
        # 10 bits of limited range (65535 / 876 / 2 levels, 40 measured, 19
        # on average), where the 8 bits of mpeg4 are off by 150 on average.
        y, x = np.mgrid[0:H, 0:W]
        grey = ((x + y * W) * 21).astype(np.uint16)
        for codec, options, pixel_format, mean in (("libx264", {"qp": 0}, "yuv420p10le", (0, 24)),
                                                   ("mpeg4", {"q": 1}, "yuv420p", (64, 400))):
            with self.subTest(codec):
                path = self.path(codec + ".mkv")
                with tormel.Writer(path, fps=25, codec=codec, **options) as w:
                    w.write(grey)
                    self.assertEqual(w.info.pixel_format, pixel_format)
                got = read_deep(path, 1)[0].reshape(H, W).astype(int)
                difference = float(np.abs(got - grey).mean())
                self.assertGreaterEqual(difference, mean[0])
                self.assertLessEqual(difference, mean[1], codec + " mean " + str(difference))

    def test_other_byte_orders_and_pil_sixteen_bit_images(self):
        # A big-endian array is copied in the machine's order; a PIL I;16
        # image (as PIL reads a 16-bit PNG) is its uint16 array.
        import PIL.Image
        written = [ramp(n, 1)[..., 0] for n in range(4)]
        made = [written[0].astype(">u2"), PIL.Image.fromarray(written[1]),
                PIL.Image.frombytes("I;16B", (W, H), written[2].astype(">u2").tobytes()),
                written[3].astype(">u2")[:, ::-1][:, ::-1]]
        path = self.path("orders.mkv")
        with tormel.Writer(path, fps=25, codec="ffv1") as w:
            for picture in made:
                w.write(picture)
        got = read_deep(path, 1)
        self.assertEqual(len(got), len(written))
        for n, picture in enumerate(got):
            self.assertTrue(np.array_equal(picture.reshape(H, W), written[n]), f"picture {n}")

    def test_a_layout_named_by_the_caller_is_kept(self):
        # layout= given: the encoder codes at 8 bits for gray pictures even
        # though the first picture has 16.
        with tormel.Writer(self.path("named.mkv"), fps=25, codec="ffv1", layout="gray") as w:
            w.write(ramp(0, 1))
            self.assertEqual(w.info.pixel_format, "yuv420p")


class Floats(TempDir):
    def test_nan_is_refused_with_its_place_and_the_recording_goes_on(self):
        path = self.path("nan.mkv")
        with tormel.Writer(path, fps=25, codec="ffv1") as w:
            w.write(np.zeros((H, W), np.float32))
            bad = np.zeros((H, W, 3), np.float64)
            bad[5, 7, 2] = np.nan
            with self.assertRaises(tormel.FrameError) as caught:
                w.write(bad)
            w.write(np.ones((H, W), np.float32))
        self.assertIn("NaN", str(caught.exception))
        self.assertIn("row 5, column 7", str(caught.exception))
        got = read_deep(path, 1)
        self.assertEqual([int(p.max()) for p in got], [0, 65535])

    def test_values_outside_are_clipped_and_told_once(self):
        path = self.path("clipped.mkv")
        picture = np.full((H, W), 0.5, np.float32)
        picture[0, :4] = (-1.0, 2.0, np.inf, -np.inf)
        with self.assertLogs("tormel", logging.WARNING) as logged:
            with tormel.Writer(path, fps=25, codec="ffv1") as w:
                w.write(picture)
                w.write(picture)
        clipped = [r for r in logged.records if "outside [0, 1]" in r.getMessage()]
        self.assertEqual(len(clipped), 1)
        for p in read_deep(path, 1):
            self.assertEqual(p.reshape(H, W)[0, :5].tolist(), [0, 65535, 65535, 0, 32768])


if __name__ == "__main__":
    unittest.main()
