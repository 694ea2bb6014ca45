#!/usr/bin/env python3
"""Pictures with a sound track, as browsers get them (MP4 with AAC, WebM
with Opus), read by players that share no code with FFmpeg's demuxers:
GStreamer decodes the sound (samples, rate, channels, first sample at the
first picture) and mediainfo reads the audio track (format, duration,
rate). The ffmpeg command's file of the same pictures and sound
(-shortest) is read alike, beside it.

    audio_players_test.py TORMEL
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mediainfo_track  # noqa: E402
SECONDS, RATE, FPS = 2, 48000, 25

# Row: (extension, the codec players must find, mediainfo's name for it,
# the command's audio encoder).
ROWS = [
    ("mp4", "aac", "AAC", "aac"),
    ("webm", "opus", "Opus", "libopus"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300, **kw)


def write_music(path, seconds):
    """Stereo: a 440 Hz tone left, 660 Hz right, longer than the pictures."""
    import math
    frames = bytearray()
    for i in range(int(seconds * RATE)):
        for f in (440, 660):
            v = int(12000 * math.sin(2 * math.pi * f * i / RATE))
            frames += v.to_bytes(2, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def gstreamer(path):
    out = run([sys.executable, os.path.join(HERE, "gst_audio_probe.py"), path])
    try:
        return json.loads(out.stdout)
    except ValueError:
        return {"error": "GStreamer's probe failed: " + out.stderr.strip()[-300:]}


def mediainfo_audio(path):
    return mediainfo_track.track(path, "Audio")


def checks(path, codec_name):
    """(check, passed, what was read) for one file."""
    g = gstreamer(path)
    mi = mediainfo_audio(path)
    heard = g.get("samples", 0) / g["rate"] if g.get("rate") else 0
    mi_duration = float(mi.get("Duration", "nan"))
    return [
        ("gst_decoded", not g.get("error") and g.get("pictures") == SECONDS * FPS, g.get("error") or g.get("pictures")),
        ("gst_sound", g.get("channels") == 2 and g.get("rate") == RATE and g.get("peak", 0) > 0.2,
         (g.get("channels"), g.get("rate"), g.get("peak"))),
        # One audio frame (AAC 1024, Opus 960 samples) either way.
        ("gst_sound_length", abs(heard - SECONDS) <= 1024 / RATE + 0.001, heard),
        ("gst_first_sample", g.get("first") is not None and abs(g["first"]) <= 1024 / RATE, g.get("first")),
        ("mediainfo_format", mi.get("Format") == codec_name, mi.get("Format")),
        ("mediainfo_duration", abs(mi_duration - SECONDS) <= 0.03, mi.get("Duration")),
        ("mediainfo_rate", mi.get("SamplingRate") == str(RATE), mi.get("SamplingRate")),
    ]


def main():
    tormel = sys.argv[1]
    for tool in ("ffmpeg", "mediainfo"):
        if not shutil.which(tool):
            print("missing %s: install it with scripts/install-deps.sh" % tool)
            return 1
    failures = []
    with tempfile.TemporaryDirectory(prefix="tormel-audio-players-") as folder:
        music = os.path.join(folder, "music.wav")
        write_music(music, SECONDS + 1)
        for ext, codec, mi_name, encoder in ROWS:
            lib = os.path.join(folder, "lib." + ext)
            cmd = os.path.join(folder, "cmd." + ext)
            w = run([tormel, "demo", lib, "--seconds", str(SECONDS), "--size", "64x48", "--fps", str(FPS),
                     "--audio", music, "--quiet"])
            if w.returncode != 0:
                failures.append("%s: the command failed: %s" % (ext, w.stderr.strip()[-300:]))
                continue
            c = run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=64x48:rate=%d:duration=%d" % (FPS, SECONDS), "-i", music,
                     "-c:a", encoder, "-shortest", cmd])
            reference = {k: (ok, seen) for k, ok, seen in checks(cmd, mi_name)} if c.returncode == 0 else {}
            for check, ok, seen in checks(lib, mi_name):
                line = "%s %s: library %s, command %s" % (ext, check, seen, reference.get(check, (None, None))[1])
                print(("ok   " if ok else "FAIL ") + line)
                if not ok:
                    failures.append(line)
    print("%d rows, %d failures" % (len(ROWS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
