"""The sound track: an audio file under the pictures, read back by the
ffmpeg command, GStreamer and PyAV: beeps and flashes together, the length
rules, the streams a reader sees, and the refusals with their reasons."""

import json
import os
import shutil
import subprocess
import sys
import unittest
import wave
from fractions import Fraction

from support import av, mount_namespaces, np, tormel, TempDir

RATE = 48000  # of the generated sound tracks
BEEP = 0.02   # seconds of tone at each click


def write_wav(path, seconds, beeps=(), channels=1):
    """A WAV of silence with a 1 kHz beep starting at each time in beeps
    (seconds, placed at the nearest sample)."""
    n = int(round(seconds * RATE))
    samples = np.zeros(n, np.float64)
    for t in beeps:
        start = int(round(t * RATE))
        length = min(int(BEEP * RATE), n - start)
        samples[start:start + length] = 0.8 * np.sin(2 * np.pi * 1000 * np.arange(length) / RATE)
    pcm = (np.repeat(samples[:, None], channels, axis=1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def flash_numbers(rate, seconds):
    """The pictures that flash: the first at or after each whole second."""
    return [-(-k * rate.numerator // rate.denominator) for k in range(seconds)]


def record(path, rate, count, flashes=(), size=32, **options):
    # The dark pictures differ from each other (a little noise): FFmpeg
    # 7.1's Theora in Ogg mistimes a run of identical pictures.
    lit = set(flashes)
    noise = np.random.default_rng(3).integers(0, 24, (count, size, size), np.uint8)
    with tormel.Writer(path, fps=rate, **options) as w:
        for n in range(count):
            w.write(np.full((size, size), 255, np.uint8) if n in lit else noise[n])


def audio_samples(path):
    """The decoded audio of a file, as PyAV (FFmpeg) gives it: the count of
    samples and their rate."""
    with av.open(path) as c:
        stream = c.streams.audio[0]
        count = sum(frame.samples for frame in c.decode(stream))
        return count, stream.codec_context.sample_rate


def printed(path, tag):
    """Times (s) and values of what ffmpeg's metadata filters printed."""
    got, time = [], None
    with open(path) as f:
        for line in f:
            if line.startswith("frame:"):
                time = float(line.split("pts_time:")[1])
            elif line.startswith(tag + "="):
                value = line.split("=", 1)[1].strip()
                got.append((time, -1000.0 if value in ("-inf", "nan") else float(value)))
    return got


def onsets(series, threshold):
    """The times at which the values rise above threshold."""
    out, above = [], False
    for t, v in series:
        if v > threshold and not above:
            out.append(t)
        above = v > threshold
    return out


def ffmpeg_events(path):
    """Beeps (5 ms chunks louder than -40 dB) and flashes (pictures brighter
    than mid grey), as the ffmpeg command decodes them, at the file's own
    times (-copyts)."""
    audio, video = path + ".audio.txt", path + ".video.txt"
    loud, bright = "lavfi.astats.Overall.RMS_level", "lavfi.signalstats.YAVG"
    subprocess.run(["ffmpeg", "-v", "error", "-copyts", "-i", path,
                    "-map", "0:a", "-af", f"asetnsamples=n=240,astats=metadata=1:reset=1,"
                                          f"ametadata=print:key={loud}:file={audio}", "-f", "null", "-",
                    "-map", "0:v", "-vf", f"signalstats,metadata=print:key={bright}:file={video}", "-f", "null", "-"],
                   check=True, capture_output=True, timeout=120)
    return onsets(printed(audio, loud), -40), onsets(printed(video, bright), 128)


GST_EVENTS = r"""
import json, sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
# PyGObject makes Gst's types on first use, and two threads making the same
# one at once can see it half made: those named here are made first.
_ = (Gst.EventType.SEGMENT, Gst.Format.TIME, Gst.MapFlags.READ, Gst.SECOND, Gst.MessageType.EOS, Gst.State.NULL)
p = Gst.parse_launch(
    "filesrc name=src ! decodebin name=d "
    "d. ! queue ! audioconvert ! audio/x-raw,format=F32LE,channels=1 ! fakesink name=a sync=false signal-handoffs=true "
    "d. ! queue ! videoconvert ! video/x-raw,format=GRAY8 ! fakesink name=v sync=false signal-handoffs=true")
p.get_by_name("src").set_property("location", sys.argv[1])
beeps, flashes, state = [], [], {"a": False, "v": False}
def running(pad, pts):
    # The time a player shows the buffer at: its segment (an edit list, a
    # start time) applied.
    segment = pad.get_sticky_event(Gst.EventType.SEGMENT, 0).parse_segment()
    return segment.to_running_time(Gst.Format.TIME, pts) / Gst.SECOND
def on_audio(sink, buf, pad):
    import array
    rate = pad.get_current_caps().get_structure(0).get_value("rate")
    ok, m = buf.map(Gst.MapFlags.READ)
    x = array.array("f", bytes(m.data)); buf.unmap(m)
    for i in range(0, len(x), 240):
        loud = max((abs(v) for v in x[i:i + 240]), default=0) > 0.05
        if loud and not state["a"]:
            beeps.append(running(pad, buf.pts) + i / rate)
        state["a"] = loud
def on_video(sink, buf, pad):
    ok, m = buf.map(Gst.MapFlags.READ)
    data = bytes(m.data); buf.unmap(m)
    bright = sum(data) / len(data) > 128
    if bright and not state["v"]:
        flashes.append(running(pad, buf.pts))
    state["v"] = bright
# One handoff at a time, for the types PyGObject makes on the way (a
# buffer's MapInfo, a segment); a failing one is the reading's error.
import threading
failures, one_at_a_time = [], threading.Lock()
def reported(handoff):
    def call(*args):
        with one_at_a_time:
            try:
                handoff(*args)
            except Exception as e:
                failures.append(repr(e))
    return call
p.get_by_name("a").connect("handoff", reported(on_audio))
p.get_by_name("v").connect("handoff", reported(on_video))
p.set_state(Gst.State.PLAYING)
msg = p.get_bus().timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
error = None if msg and msg.type == Gst.MessageType.EOS else (str(msg.parse_error()[0]) if msg else "no end")
error = error or (failures[0] if failures else None)
p.set_state(Gst.State.NULL)
print(json.dumps({"beeps": beeps, "flashes": flashes, "error": error}))
"""


def gstreamer_events(path):
    out = subprocess.run([sys.executable, "-c", GST_EVENTS, path], capture_output=True, text=True, timeout=180)
    if out.returncode != 0:
        raise AssertionError(f"GStreamer could not read {path}: {out.stderr[-500:]}")
    return json.loads(out.stdout)


def have_gstreamer():
    return subprocess.run([sys.executable, "-c", "import gi; gi.require_version('Gst', '1.0')"],
                          capture_output=True).returncode == 0


RATES = [Fraction(25), Fraction(30000, 1001), Fraction(60)]
CONTAINERS = ["mp4", "mov", "mkv", "webm", "ts", "avi", "mpg", "ogv"]
SECONDS = 3


class ClickTrack(TempDir):
    """A beep at every picture that flashes (the first of each second): a
    reader sees them at the same time, within one audio frame (AAC's 1024
    samples, Opus's 960, MP2's and MP3's 1152), plus the measure's 5 ms."""

    @unittest.skipUnless(shutil.which("ffprobe"), "ffprobe is needed")
    def test_beeps_and_flashes_coincide(self):
        gst = have_gstreamer()
        tolerance = 1152 / RATE + 0.005
        for rate in RATES:
            flashes = flash_numbers(rate, SECONDS)
            clicks = self.path(f"click-{float(rate):.2f}.wav")
            write_wav(clicks, SECONDS, [Fraction(n) / rate for n in flashes])
            for ext in CONTAINERS:
                with self.subTest(rate=str(rate), container=ext):
                    out = self.path(f"click-{float(rate):.2f}.{ext}")
                    record(out, rate, int(SECONDS * rate), flashes, audio=clicks)
                    readers = {"ffmpeg": ffmpeg_events(out)}
                    if gst:
                        seen = gstreamer_events(out)
                        self.assertIsNone(seen["error"], f"GStreamer: {seen['error']}")
                        readers["gstreamer"] = (seen["beeps"], seen["flashes"])
                    for reader, (beeps, lit) in readers.items():
                        self.assertEqual(len(beeps), SECONDS, f"{reader}: beeps at {beeps}")
                        self.assertEqual(len(lit), SECONDS, f"{reader}: flashes at {lit}")
                        for b, f in zip(beeps, lit):
                            self.assertLess(abs(b - f), tolerance, f"{reader}: beeps {beeps}, flashes {lit}")


class Lengths(TempDir):
    """audio_length: the sound track ends with the pictures (cut, or silence
    added), with the file, or with the longer of both."""

    def test_lengths_read_back(self):
        video = 2.0
        # audio seconds -> audio_length -> expected seconds of sound
        cases = [(a, rule, {"video": video, "audio": a, "longest": max(a, video)}[rule])
                 for a in (1.0, 2.0, 3.0) for rule in ("video", "audio", "longest")]
        for seconds, rule, expected in cases:
            with self.subTest(audio=seconds, audio_length=rule):
                music = self.path(f"music-{seconds}.wav")
                write_wav(music, seconds, [0.5])
                out = self.path(f"{seconds}-{rule}.mkv")
                record(out, 25, int(video * 25), audio=music, audio_length=rule, audio_codec="flac")
                count, rate = audio_samples(out)
                # FLAC: exact, to the sample
                self.assertEqual(count, int(expected * rate), f"{count} samples at {rate} Hz")

    def test_own_times_end_with_the_last_picture(self):
        # Under a time base the last picture lasts one picture at the rate:
        # the sound ends there, not one unit of the time base after it.
        music = self.path("music.wav")
        write_wav(music, 3.0)
        out = self.path("timed.mkv")
        with tormel.Writer(out, fps=25, time_base=Fraction(1, 1000), audio=music, audio_codec="flac") as w:
            for t in (0, 0.033, 0.07, 0.1, 1.0):
                w.write(np.zeros((32, 32), np.uint8), t=t)
        count, rate = audio_samples(out)
        self.assertEqual(count, int(1.04 * rate), f"{count} samples at {rate} Hz")

    def test_aac_length_within_a_frame(self):
        music = self.path("music.wav")
        write_wav(music, 3.0)
        out = self.path("cut.mp4")
        record(out, 25, 50, audio=music)
        count, rate = audio_samples(out)
        self.assertLessEqual(abs(count - 2 * rate), 1024, f"{count} samples at {rate} Hz")


class Streams(TempDir):
    """What imageio and PyAV write and read: the pictures as stream 0, the
    sound as stream 1, in the container's audio codec."""

    def test_video_and_audio_streams(self):
        music = self.path("music.wav")
        write_wav(music, 1.0, [0.0], channels=2)
        for ext, codec in [("mp4", "aac"), ("mov", "aac"), ("webm", "opus"), ("mkv", "vorbis"),
                           ("ts", "mp2"), ("mpg", "mp2"), ("ogv", "vorbis")]:
            with self.subTest(container=ext):
                out = self.path(f"streams.{ext}")
                record(out, 25, 25, audio=music)
                with av.open(out) as c:
                    self.assertEqual([s.type for s in c.streams], ["video", "audio"])
                    self.assertEqual([s.index for s in c.streams], [0, 1])
                    a = c.streams.audio[0]
                    self.assertEqual(a.codec_context.name, codec)
                    self.assertEqual(len(a.layout.channels), 2)
                    self.assertGreater(sum(f.samples for f in c.decode(a)), 0)

    def test_copy_keeps_the_packets(self):
        music = self.path("music.wav")
        write_wav(music, 1.0, [0.2])
        mp3 = self.path("music.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-i", music, "-c:a", "libmp3lame", mp3], check=True, timeout=60)
        out = self.path("copied.mkv")
        record(out, 25, 50, audio=mp3, audio_codec="copy")
        with av.open(mp3) as c:
            original = [bytes(p) for p in c.demux(c.streams.audio[0]) if p.size]
        with av.open(out) as c:
            copied = [bytes(p) for p in c.demux(c.streams.audio[0]) if p.size]
        self.assertEqual(copied, original)


def clicks(seconds, rate, beeps, channels):
    """Float samples (samples x channels) of silence with a beep at each
    time in beeps."""
    n = int(round(seconds * rate))
    out = np.zeros((n, channels), np.float32)
    for t in beeps:
        start = int(round(t * rate))
        length = min(int(BEEP * rate), n - start)
        out[start:start + length] = (0.8 * np.sin(2 * np.pi * 1000 * np.arange(length) / rate))[:, None]
    return out


class HostSamples(TempDir):
    """Samples from the host (write_audio), converted from their rate and
    layout, in any order with the pictures within the window, land at their
    sample counts' times."""

    def test_beeps_under_flashes(self):
        fps, seconds = 25, 3
        flashes = [0, 25, 50]
        # (container, sample rate, dtype, channels): converted each way
        cases = [("mp4", 44100, np.float32, 2), ("webm", 48000, np.int16, 1), ("mkv", 22050, np.float64, 2)]
        for ext, rate, dtype, channels in cases:
            with self.subTest(container=ext, rate=rate, dtype=dtype.__name__):
                samples = clicks(seconds, rate, [n / fps for n in flashes], channels)
                if dtype == np.int16:
                    samples = (samples * 32767).astype(np.int16)
                else:
                    samples = samples.astype(dtype)
                out = self.path(f"host.{ext}")
                step = rate // 10  # 0.1 s a call
                with tormel.Writer(out, fps=fps, audio_rate=48000, audio_channels=2) as w:
                    # Half a second of sound before the first picture, then
                    # a picture and a tenth of a second by turns.
                    given = 0
                    for _ in range(5):
                        w.write_audio(samples[given:given + step], rate)
                        given += step
                    for n in range(seconds * fps):
                        w.write(np.full((32, 32), 255 if n in flashes else 0, np.uint8))
                        if n % 2 == 0 and given < len(samples):
                            w.write_audio(samples[given:given + step], rate)
                            given += step
                    w.write_audio(samples[given:], rate)
                beeps, lit = ffmpeg_events(out)
                self.assertEqual(len(beeps), len(flashes), f"beeps at {beeps}")
                self.assertEqual(len(lit), len(flashes), f"flashes at {lit}")
                for b, f in zip(beeps, lit):
                    self.assertLess(abs(b - f), 1152 / RATE + 0.005, f"beeps {beeps}, flashes {lit}")
                with av.open(out) as c:
                    self.assertEqual(len(c.streams.audio[0].layout.channels), 2)

    def test_length_to_the_sample(self):
        # audio given -> audio_length -> samples expected (at 48 kHz)
        cases = [(1.5, "video", 96000), (2.5, "video", 96000), (1.5, "audio", 72000), (1.5, "longest", 96000),
                 (2.5, "longest", 120000)]
        for seconds, rule, expected in cases:
            with self.subTest(seconds=seconds, audio_length=rule):
                out = self.path(f"host-{seconds}-{rule}.mkv")
                with tormel.Writer(out, fps=25, audio_rate=48000, audio_channels=1, audio_codec="flac",
                                   audio_length=rule) as w:
                    w.write(np.zeros((32, 32), np.uint8))
                    w.write_audio(np.zeros(int(seconds * 48000), np.int16), 48000)
                    for _ in range(49):
                        w.write(np.zeros((32, 32), np.uint8))
                self.assertEqual(audio_samples(out), (expected, 48000))

    def test_refused_samples_leave_the_recording_going(self):
        out = self.path("refused.mkv")
        with tormel.Writer(out, fps=25, audio_rate=48000, audio_channels=1, audio_codec="flac") as w:
            w.write(np.zeros((32, 32), np.uint8))
            refusals = [
                (lambda: w.write_audio(np.zeros(10, np.int32), 48000), "int32"),
                (lambda: w.write_audio(np.zeros(10, np.int16), 0), "sample rate"),
                (lambda: w.write_audio(np.zeros((10, 65), np.int16), 48000), "65 channels"),
                (lambda: w.write_audio(np.zeros(11 * 48000, np.int16), 48000), "ahead of the pictures"),
            ]
            for call, reason in refusals:
                with self.subTest(reason=reason):
                    with self.assertRaises(tormel.Error) as caught:
                        call()
                    self.assertIn(reason, str(caught.exception))
            w.write_audio(np.zeros(48000, np.int16), 48000)
            for _ in range(49):
                w.write(np.zeros((32, 32), np.uint8))
        self.assertEqual(audio_samples(out), (96000, 48000))

    def test_samples_need_a_host_sound_track(self):
        music = self.path("music.wav")
        write_wav(music, 1.0)
        for options in ({}, {"audio": music}):
            with self.subTest(options=options):
                with tormel.Writer(self.path("none.mp4"), fps=25, **options) as w:
                    w.write(np.zeros((32, 32), np.uint8))
                    with self.assertRaises(tormel.Error) as caught:
                        w.write_audio(np.zeros(100, np.int16), 48000)
                    self.assertIn("takes no samples", str(caught.exception))


def tormel_command():
    build = os.environ.get("TORMEL_BUILD_DIR")
    path = os.path.join(build, "tools", "tormel") if build else None
    return path if path and os.path.exists(path) else None


@unittest.skipUnless(tormel_command(), "the command is built with the library (TORMEL_BUILD_DIR)")
class Command(TempDir):
    """tormel encode --audio FILE, and --fit-audio: each picture lasts the
    sound track's length divided by the pictures, through an exact rate."""

    def pictures(self, count):
        import PIL.Image
        folder = self.path("pictures")
        os.mkdir(folder)
        for n in range(count):
            PIL.Image.new("RGB", (32, 32), (20 * n, 80, 160)).save(os.path.join(folder, f"p{n:02d}.png"))
        return folder

    def encode(self, *arguments):
        return subprocess.run([tormel_command(), "encode", "-q"] + list(arguments), capture_output=True, text=True,
                              timeout=120)

    def test_fit_audio(self):
        folder = self.pictures(7)
        # (seconds of sound, the rate 7 pictures get)
        for seconds, rate in [(2.0, Fraction(7, 2)), (3.5, Fraction(2)), (1.1, Fraction(70, 11))]:
            with self.subTest(seconds=seconds):
                music = self.path(f"music-{seconds}.wav")
                write_wav(music, seconds, [0.0])
                # MOV keeps the pictures' times exact (Matroska rounds to the
                # millisecond), PCM every sample.
                out = self.path(f"fit-{seconds}.mov")
                done = self.encode("-o", out, "--audio", music, "--fit-audio", "-O", "audio_codec=pcm_s16le", folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                with av.open(out) as c:
                    video = c.streams.video[0]
                    times = [Fraction(f.pts) * video.time_base for f in c.decode(video)]
                self.assertEqual(len(times), 7)
                self.assertEqual(times, [n / rate for n in range(7)])
                self.assertEqual(audio_samples(out), (int(round(seconds * RATE)), RATE))

    def test_audio_at_the_pictures_rate(self):
        folder = self.pictures(5)
        music = self.path("music.wav")
        write_wav(music, 3.0)
        out = self.path("five.mp4")
        done = self.encode("-o", out, "--fps", "5", "--audio", music, folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        count, rate = audio_samples(out)
        self.assertLessEqual(abs(count - rate), 1024, f"{count} samples at {rate} Hz")

    def test_refusals(self):
        folder = self.pictures(2)
        music = self.path("music.wav")
        write_wav(music, 1.0)
        cases = [
            (["--fit-audio"], 2, "--fit-audio needs a sound track"),
            (["--audio", music, "--fit-audio", "--fps", "10"], 2, "exclude each other"),
            (["--audio", self.path("missing.mp3"), "--fit-audio"], 1, "cannot be read"),
            (["--audio", self.path("missing.mp3")], 1, "cannot be read"),
        ]
        for arguments, status, reason in cases:
            with self.subTest(arguments=arguments):
                out = self.path("refused.mp4")
                done = self.encode("-o", out, *arguments, folder)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertFalse(os.path.exists(out))


KILLED = r"""
import os, signal, sys
sys.path.insert(0, sys.argv[3])
import numpy as np, tormel
w = tormel.Writer(sys.argv[1], fps=25, audio=sys.argv[2], codec="mpeg4", encoders=1, audio_codec="flac")
for n in range(100):
    w.write(np.full((32, 32), n * 2, np.uint8))
os.kill(os.getpid(), signal.SIGKILL)
"""


class Kill(TempDir):
    """A recording killed after 100 pictures (4 s) keeps, in Matroska, the
    pictures as the video alone would less what the interleaving holds, and
    the sound up to the same time."""

    def test_sound_up_to_the_pictures(self):
        music = self.path("music.wav")
        write_wav(music, 10.0)
        out = self.path("killed.mkv")
        package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        done = subprocess.run([sys.executable, "-c", KILLED, out, music, package], capture_output=True, timeout=120)
        self.assertEqual(done.returncode, -9, done.stderr[-500:])
        with av.open(out) as c:
            video_end = [f.time for f in c.decode(c.streams.video[0])]
        with av.open(out) as c:
            frames = [(f.time, f.samples / f.sample_rate) for f in c.decode(c.streams.audio[0])]
        # The sound track may lag the pictures by a second and a frame, and
        # the interleaving holds the pictures past it.
        self.assertGreaterEqual(len(video_end), 65)
        pictures_end = video_end[-1] + 1 / 25
        sound_end = frames[-1][0] + frames[-1][1]
        # The sound track's thread may lag the pictures by up to a second and
        # a frame (FLAC's are 4608 samples, 96 ms) when the machine is busy;
        # unloaded the ends are within one frame.
        self.assertLessEqual(abs(sound_end - pictures_end), 1.2, f"sound to {sound_end}, pictures to {pictures_end}")


FULL = r"""
import json, os, sys
sys.path.insert(0, sys.argv[3])
import av, numpy as np, tormel
w = tormel.Writer(sys.argv[1], fps=25, audio=sys.argv[2], codec="mpeg4", encoders=1, audio_codec="flac")
noise = np.random.default_rng(5).integers(0, 256, (64, 64, 3), np.uint8)
accepted, failure = 0, None
try:
    for n in range(5000):
        w.write(np.roll(noise, n, axis=1))
        accepted += 1
except tormel.Error as e:
    failure = [type(e).__name__, str(e)]
try:
    w.close()
except tormel.Error:
    pass
with av.open(sys.argv[1]) as c:
    pictures = [f.time for f in c.decode(c.streams.video[0])]
with av.open(sys.argv[1]) as c:
    sound = [(f.time, f.samples / f.sample_rate) for f in c.decode(c.streams.audio[0])]
print(json.dumps({"accepted": accepted, "failure": failure, "pictures": pictures, "sound": sound}))
"""


class FullDisk(TempDir):
    """A disk that fills fails the picture that meets it with the reason;
    the file keeps its pictures and the sound up to the same time."""

    @unittest.skipUnless(mount_namespaces(), "needs a mount namespace (root, not in a chroot) for a small tmpfs")
    def test_sound_up_to_the_pictures(self):
        music = self.path("music.wav")
        write_wav(music, 120.0)
        full = self.path("full")
        os.mkdir(full)
        package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        # The small file system in a mount namespace of its own, seen by the
        # child only; the file is read back there.
        done = subprocess.run(["unshare", "--mount", "sh", "-c",
                               f"mount -t tmpfs -o size=1m tmpfs '{full}' && exec \"$0\" \"$@\"",
                               sys.executable, "-c", FULL, os.path.join(full, "full.mkv"), music, package],
                              capture_output=True, text=True, timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr[-800:])
        got = json.loads(done.stdout.splitlines()[-1])
        self.assertIsNotNone(got["failure"], "no picture met the full disk")
        self.assertEqual(got["failure"][0], "FileError", got["failure"])
        self.assertIn("No space left on device", got["failure"][1])
        pictures = got["pictures"]
        self.assertEqual(pictures, [n / 25 for n in range(len(pictures))], "pictures lost or out of order")
        # Every accepted picture but those the muxer still held back.
        self.assertGreaterEqual(len(pictures), got["accepted"] - 30, got["accepted"])
        pictures_end = pictures[-1] + 1 / 25
        sound_end = got["sound"][-1][0] + got["sound"][-1][1]
        # The sound lags the pictures by at most a second and a frame.
        self.assertLessEqual(abs(sound_end - pictures_end), 1.2, f"sound to {sound_end}, pictures to {pictures_end}")


class Refusals(TempDir):
    """Each refused at the open with its reason; the file already at the
    output's path stays as it was."""

    def test_refusals(self):
        music = self.path("music.wav")
        write_wav(music, 1.0)
        silent = self.path("silent.mkv")
        record(silent, 25, 5)
        cases = [
            ("out.mp4", {"audio": self.path("missing.wav")}, "cannot be read"),
            ("out.mp4", {"audio": silent}, "has no audio stream"),
            ("out.webm", {"audio": music, "audio_codec": "copy"}, "cannot hold the pcm_s16le audio"),
            ("out.webm", {"audio": music, "audio_codec": "aac"}, "cannot hold aac audio"),
            ("out.mp4", {"audio": music, "audio_codec": "libx264"}, "is not an audio encoder"),
            ("out.mp4", {"audio": music, "audio_codec": "nosuch"}, "no encoder named 'nosuch'"),
            ("out.mp4", {"audio": music, "audio_length": "forever"}, "takes video, audio or longest"),
            ("out.mp4", {"audio": music, "audio_bitrate": "loud"}, "audio_bitrate"),
            ("out.mp4", {"audio_length": "audio"}, "need a sound track"),
            ("out.mp4", {"audio": music, "audio_rate": 48000}, "exclude each other"),
            ("out.mp4", {"audio_channels": 2}, "needs audio_rate"),
            ("out.mp4", {"audio_rate": 0}, "audio_rate' takes 1 to 768000"),
            ("out.mp4", {"audio_rate": 48000, "audio_codec": "copy"}, "cannot be copied"),
        ]
        for name, options, reason in cases:
            with self.subTest(options=options):
                out = self.path(name)
                with open(out, "wb") as f:
                    f.write(b"kept")
                with self.assertRaises(tormel.Error) as caught:
                    record(out, 25, 3, **options)
                self.assertIn(reason, str(caught.exception))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"kept")


if __name__ == "__main__":
    unittest.main()
