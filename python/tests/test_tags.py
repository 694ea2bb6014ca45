"""The container's tags (title, comment, artist, creation_time, tag.NAME)
as ffprobe and mediainfo read them back from each container."""

import json
import os
import shutil
import subprocess
import unittest

from support import tormel, TempDir, Video, quadrants

TAGS = {
    "title": "Tïtle: one \\ two",  # not ASCII, with the option text's separator and escape
    "comment": "a comment, plain",
    "artist": "Ärtist 🎥",
    "creation_time": "2024-05-01T12:34:56Z",
    "tag.copyright": "© 2024 nobody",
}
CREATION_TIME = "2024-05-01T12:34:56.000000Z"  # the one form it is written in

# extension -> (the tags the container has no place for, whether mediainfo
# reads its text as UTF-8)
CONTAINERS = {
    "mp4": ((), True),
    "mov": ((), True),
    "mkv": ((), True),
    "webm": ((), True),
    "ogv": ((), True),
    # RIFF INFO has no creation time (ICRD is a free-form date), and no
    # declared encoding: FFmpeg writes and reads UTF-8, mediainfo reads it
    # as Latin-1.
    "avi": (("creation_time",), False),
}


def tag_name(key):
    return key[len("tag."):] if key.startswith("tag.") else key


def ffprobe_tags(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_entries", "format_tags:stream_tags", path],
                         check=True, capture_output=True).stdout
    found = json.loads(out)
    tags = {}
    for where in [found.get("format", {})] + found.get("streams", []):
        for name, value in where.get("tags", {}).items():
            tags.setdefault(name.lower(), value)
    return tags


def mediainfo_texts(path):
    """Every text of mediainfo's General track, its extra fields included."""
    # mediainfo is no host of the library: the sanitizer runtime the tests of
    # an instrumented build preload would hang it (stuck on a futex). Each
    # try is bounded all the same, and a stuck one is run again.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS")}
    for attempt in range(3):
        try:
            out = subprocess.run(["mediainfo", "--Output=JSON", path], check=True, capture_output=True,
                                 timeout=60, env=env).stdout
            break
        except subprocess.TimeoutExpired:
            if attempt == 2:
                raise
    general = next(t for t in json.loads(out)["media"]["track"] if t["@type"] == "General")
    texts = [v for v in general.values() if isinstance(v, str)]
    texts += [v for v in general.get("extra", {}).values() if isinstance(v, str)]
    return texts


@unittest.skipUnless(shutil.which("ffprobe") and shutil.which("mediainfo"), "ffprobe and mediainfo are needed")
class TagsReadBack(TempDir):
    def test_each_container_keeps_the_tags_it_has_a_place_for(self):
        for ext, (dropped, mediainfo_utf8) in CONTAINERS.items():
            with self.subTest(ext):
                path = self.path("tagged." + ext)
                with tormel.Writer(path, fps=10, options=TAGS) as w:
                    for i in range(4):
                        w.write(quadrants(i))
                self.assertEqual(len(Video(path).pictures), 4)
                expected = {tag_name(k): v for k, v in TAGS.items() if k not in dropped}
                expected["creation_time"] = CREATION_TIME
                for key in dropped:
                    expected.pop(key, None)

                probed = ffprobe_tags(path)
                for name, value in expected.items():
                    self.assertEqual(probed.get(name), value, f"ffprobe, {name}: {probed}")
                for key in dropped:
                    self.assertNotIn(key, probed)

                texts = mediainfo_texts(path)
                for name, value in expected.items():
                    if name == "creation_time":
                        # "2024-05-01 12:34:56 UTC" or the tag as written
                        self.assertTrue(any("2024-05-01" in t and "12:34:56" in t for t in texts), texts)
                    elif mediainfo_utf8 or value.isascii():
                        self.assertTrue(any(value in t for t in texts), f"mediainfo, {name}: {texts}")

    def test_no_tags_no_title(self):
        path = self.path("plain.mkv")
        with tormel.Writer(path, fps=10) as w:
            w.write(quadrants(0))
        self.assertNotIn("title", ffprobe_tags(path))


class TagsRefused(TempDir):
    def test_text_that_is_not_utf8_is_refused_with_its_place(self):
        # name -> (value, words of the reason)
        cases = {
            "a Latin-1 byte": (b"caf\xe9", ["byte 3", "0xE9"]),
            "a name read with surrogateescape": ("caf\udce9", ["byte 3", "0xE9"]),
            "a lone surrogate": ("a\ud800", ["byte 1", "0xED"]),
            "an overlong slash": (b"a\xc0\xafb", ["byte 1", "0xC0"]),
            "a sequence cut short": (b"ok \xe2\x82", ["byte 3", "0xE2"]),
        }
        for key in ("title", "comment", "artist", "tag.album"):
            for name, (value, words) in cases.items():
                with self.subTest(key=key, case=name):
                    with self.assertRaises(tormel.OptionError) as caught:
                        tormel.Writer(self.path("x.mkv"), options={key: value})
                    for word in [key, "UTF-8"] + words:
                        self.assertIn(word, caught.exception.reason)

    def test_tag_names_and_times_are_checked(self):
        # options -> words of the reason
        cases = [
            ({"tag.": "x"}, ["tag."]),
            ({"tag.a b": "x"}, ["tag.a b", "letters"]),
            ({"creation_time": "soon"}, ["creation_time", "soon"]),
            ({"creation_time": ""}, ["creation_time"]),
        ]
        for options, words in cases:
            with self.subTest(options=options):
                with self.assertRaises(tormel.OptionError) as caught:
                    tormel.Writer(self.path("x.mp4"), options=options)
                for word in words:
                    self.assertIn(word, caught.exception.reason)


if __name__ == "__main__":
    unittest.main()
