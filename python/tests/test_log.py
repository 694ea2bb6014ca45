"""The library's messages about the package's recordings reach the logger
"tormel" at logging's levels, as its level stands when a Writer opens, from
the encoders' threads too; nothing else is printed."""

import logging
import os
import subprocess
import sys
import unittest

from support import np, tormel, TempDir, Video, HERE


class Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.NOTSET)
        self.records = []

    def emit(self, record):
        self.records.append(record)

    def having(self, text, level=None):
        return [r for r in self.records
                if text in r.getMessage() and (level is None or r.levelno == level)]


def record(path, count=20, width=320, height=240, **options):
    with tormel.Writer(path, fps=25, **options) as w:
        for n in range(count):
            w.write(np.full((height, width, 3), (7 * n) % 256, np.uint8))


class ToTheLogger(TempDir):
    def setUp(self):
        super().setUp()
        self.logger = logging.getLogger("tormel")
        self.handler = Records()
        self.logger.addHandler(self.handler)
        self.addCleanup(self.logger.removeHandler, self.handler)
        self.addCleanup(self.logger.setLevel, logging.NOTSET)

    def test_levels_as_the_logger_stands_at_each_open(self):
        # logger's level -> (x264's settings line at DEBUG, lines below DEBUG)
        cases = [(logging.DEBUG, True, False), (tormel.log.TRACE, True, True), (logging.WARNING, False, False),
                 (logging.INFO, False, False)]
        for level, settings, trace in cases:
            with self.subTest(level=logging.getLevelName(level)):
                self.logger.setLevel(level)
                self.handler.records.clear()
                record(self.path("out.mp4"), codec="libx264", encoders=3)
                settings_lines = self.handler.having("options: cabac=", logging.DEBUG)
                self.assertEqual(bool(settings_lines), settings)
                self.assertEqual(any(r.levelno < logging.DEBUG for r in self.handler.records), trace)
                self.assertTrue(all(r.levelno >= level and r.name == "tormel" for r in self.handler.records))
                if settings:
                    # one per parallel encoder, from its threads
                    self.assertGreaterEqual(len({r.getMessage().split("]")[0] for r in settings_lines}), 3)
                    self.assertEqual(len(self.handler.having("Output #0, mp4, to '", logging.DEBUG)), 1)

    def test_warnings_are_warnings(self):
        # MJPEG's full-range format: every scaler of the conversion warns.
        self.logger.setLevel(logging.WARNING)
        record(self.path("out.avi"), count=3, width=1920, height=1080, codec="mjpeg")
        warned = self.handler.having("deprecated pixel format used", logging.WARNING)
        self.assertTrue(warned)
        self.assertEqual(len(warned), len(self.handler.records))


SCRIPT = """
import numpy as np, tormel
with tormel.Writer("out.mp4", fps=25, codec="libx264", encoders=3) as w:
    for n in range(30):
        w.write(np.full((240, 320, 3), n, np.uint8))
"""


class NothingPrinted(TempDir):
    def test_a_recording_prints_nothing(self):
        env = dict(os.environ, PYTHONPATH=os.path.dirname(HERE))
        done = subprocess.run([sys.executable, "-c", SCRIPT], cwd=self.dir, env=env, capture_output=True,
                              text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((done.stdout, done.stderr), ("", ""))
        self.assertEqual(len(Video(self.path("out.mp4")).pictures), 30)


if __name__ == "__main__":
    unittest.main()
