#!/usr/bin/env python3
"""Reads the library's files with players that share no code with FFmpeg's
demuxers, next to the ffmpeg command's file of the same pictures at equal
settings.

For every container, rate and length: the library's file (through the C
interface, by players_writer) and the command's file are read by
GStreamer (pictures decoded, frame rate, duration), mediainfo (stored frame
rate, duration, picture count), mkvinfo (Matroska default duration),
tsreport (transport stream DTS minus PCR) and stream_timing (program stream
clock). A check the library's file fails is a failure, unless the command's
file fails it too and the case is in LIMITS: then it is that reader's limit
(or the muxer's, shared by the command), reported as such and not as a
pass.

    players_test.py PLAYERS_WRITER [FILTER]
FILTER, a substring of the case names, runs part of the table.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gst_probe  # noqa: E402
import mediainfo_track  # noqa: E402
import stream_timing  # noqa: E402

WIDTH, HEIGHT = 64, 48
LENGTHS = [1, 13, 250]
# The rates a host passes (as a double), and the fraction the library makes
# of each for an encoder that takes any rate.
RATES = {
    "25": Fraction(25),
    "29.97": Fraction(2997, 100),
    "30000/1001": Fraction(30000, 1001),
    "23.976": Fraction(2997, 125),
    "12.5": Fraction(25, 2),
    "60": Fraction(60),
}
# MPEG-1 and MPEG-2 video take a fixed list; the nearest listed rate, or
# None when the encoder refuses the rate at open (the command fails alike).
MPEG1_RATES = {"25": Fraction(25), "29.97": Fraction(30000, 1001), "30000/1001": Fraction(30000, 1001),
               "23.976": Fraction(24000, 1001), "12.5": Fraction(12), "60": Fraction(60)}
MPEG2_RATES = MPEG1_RATES

H264 = ["-c:v", "libx264", "-preset", "slow", "-crf", "16", "-x264-params", "scenecut=40"]
# Name: (extension, compressed, the command's encoder options, fitted rates).
CONTAINERS = {
    "mp4": (".mp4", True, H264, RATES),
    "mov": (".mov", True, H264, RATES),
    "mkv": (".mkv", True, H264, RATES),
    "webm": (".webm", True, ["-c:v", "libvpx-vp9"], RATES),
    "avi_mpeg4": (".avi", True, ["-c:v", "mpeg4"], RATES),
    "avi_raw": (".avi", False, ["-c:v", "rawvideo", "-pix_fmt", "yuv420p"], RATES),
    # MPEG-1 takes the encoder's unofficial listed rates (12/1) as the library does.
    "mpg": (".mpg", True, ["-c:v", "mpeg1video", "-mbd", "2", "-strict", "unofficial"], MPEG1_RATES),
    "ts": (".ts", True, ["-c:v", "mpeg2video", "-bf", "0"], MPEG2_RATES),
    "flv": (".flv", True, ["-c:v", "flv"], RATES),
    "ogv": (".ogv", True, ["-c:v", "libtheora"], RATES),
}
COMMON = ["-b:v", "400k", "-g", "12", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_range", "tv"]

# Checks the command's file fails as well, for the same reader: the reader's
# limit, or the FFmpeg 5.1 muxer's, which the library shares.
# (container, check, rate or "*", length or "*") -> why.
LIMITS = {
    ("ogv", "mediainfo_duration", "*", "*"): "mediainfo gives an Ogg Theora video track no duration",
    ("ts", "*", "*", 1): "one picture: one clock stamp, no rate or duration a reader can measure",
    ("ts", "gst_duration", "*", 13): "GStreamer's tsdemux reports no duration for a file this short",
    ("ts", "*", "12.5", "*"): "12/s needs MPEG-2's frame rate extension, which these readers do not apply",
    ("mpg", "gst_duration", "*", 13): "GStreamer's program stream duration of a file under a second",
    # MPEG-1's unofficial rate codes (12/1 here), which its encoder lists:
    # GStreamer reads them as 30000/1001, mediainfo as no rate.
    ("mpg", "gst_rate", "12.5", "*"): "GStreamer does not know MPEG-1's unofficial rate codes",
    ("mpg", "mediainfo_rate", "12.5", "*"): "mediainfo does not know MPEG-1's unofficial rate codes",
    ("mpg", "mediainfo_duration", "12.5", "*"): "mediainfo's duration from MPEG-1's unofficial rate codes",
}
# Pictures a reader may be off by in a duration or count. A program stream
# stores no duration: readers take the last time stamp they find, and the
# muxer leaves it off packets that carry no picture start.
SLACK = {"mpg": 3}


def limit_for(container, check, rate, length):
    for (c, k, r, n), why in LIMITS.items():
        if c == container and k in ("*", check) and r in ("*", rate) and n in ("*", length):
            return why
    return None


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def gst_in_own_process(path):
    """gst_probe.probe(path) in a process of its own, so that many pipelines
    at once never share one process's GStreamer, and a reader that hangs is
    stopped and told."""
    none = {"frames": 0, "framerate": None, "duration": None, "duration_at_end": None, "last_end": None,
            "first_pts": None, "width": None, "height": None}
    try:
        out = run([sys.executable, gst_probe.__file__, path], timeout=300)
    except subprocess.TimeoutExpired:
        return dict(none, error="GStreamer did not finish in 300 s")
    try:
        return json.loads(out.stdout)
    except ValueError:
        return dict(none, error="GStreamer's probe failed: " + out.stderr.strip()[-200:])


def near(value, expected, rel):
    return value is not None and abs(value - expected) <= rel * abs(expected)


def mediainfo_video(path):
    return mediainfo_track.track(path, "Video")


def num(d, key):
    try:
        return float(d[key])
    except (KeyError, TypeError, ValueError):
        return None


def mkv_default_duration(path):
    """The video track's default duration in seconds as mkvinfo reads it."""
    m = re.search(r"Default duration: (\d+):(\d+):([\d.]+)", run(["mkvinfo", path]).stdout)
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)) if m else None


def ts_min_dts_minus_pcr(path):
    """The smallest DTS minus PCR of the video, in 90 kHz ticks, as tsreport reads it."""
    m = re.search(r"PCR/DTS:\s*\n\s*Minimum difference was\s+(-?\d+)t", run(["tsreport", "-b", path]).stdout)
    return int(m.group(1)) if m else None


def checks(container, path, rate, length):
    """Each check's name, whether the file passes it, and what was read."""
    fps = float(rate)
    seconds = length / fps
    # One picture either way: containers count the last one's length, or not.
    pictures = SLACK.get(container, 1)
    slack = pictures / fps + 0.002
    g = gst_in_own_process(path)
    result = [
        ("gst_pictures", g["frames"] == length and not g["error"], g["frames"] if not g["error"] else g["error"]),
        ("gst_rate", g["framerate"] is not None and g["framerate"][1] > 0 and
         near(g["framerate"][0] / g["framerate"][1], fps, 0.001), g["framerate"]),
    ]
    duration = g.get("duration_at_end") if g.get("duration_at_end") is not None else g["duration"]
    result.append(("gst_duration", duration is not None and abs(duration - seconds) <= slack, duration))
    mi = mediainfo_video(path)
    result.append(("mediainfo_rate", near(num(mi, "FrameRate"), fps, 0.001), mi.get("FrameRate")))
    mi_duration = num(mi, "Duration")
    result.append(("mediainfo_duration", mi_duration is not None and abs(mi_duration - seconds) <= slack,
                   mi.get("Duration")))
    if "FrameCount" in mi:
        result.append(("mediainfo_pictures", abs(num(mi, "FrameCount") - length) <= pictures - 1, mi.get("FrameCount")))
    if container in ("mkv", "webm"):
        d = mkv_default_duration(path)
        result.append(("mkvinfo_default_duration", d is not None and near(1.0 / d, fps, 0.001), d))
    if container == "ts":
        t = ts_min_dts_minus_pcr(path)
        # The command's muxer keeps about 0.7 s; decoders need a buffering time.
        result.append(("ts_dts_minus_pcr", t is not None and t >= 0.5 * stream_timing.CLOCK, t))
    if container == "mpg":
        p = stream_timing.program_stream(path)
        result.append(("ps_no_late_packets", p["late"] == 0, p))
        result.append(("ps_scr_spacing", p["max_scr_gap"] <= 0.7, p["max_scr_gap"]))
    return result


def write_pictures(writer, folder, name, container, rate_text, length):
    ext, compressed, options, _ = CONTAINERS[container]
    lib = os.path.join(folder, name + "_lib" + ext)
    raw = os.path.join(folder, name + ".bgr")
    w = run([writer, lib, str(WIDTH), str(HEIGHT), rate_text, str(length), "1" if compressed else "0", raw])
    return lib, raw, w


def write_command_file(folder, name, container, rate, raw):
    ext, _, options, _ = CONTAINERS[container]
    cmd = os.path.join(folder, name + "_cmd" + ext)
    c = run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
             "-s", "%dx%d" % (WIDTH, HEIGHT), "-framerate", "%d/%d" % (rate.numerator, rate.denominator),
             "-i", raw] + options + COMMON + [cmd])
    return cmd, c


def run_case(writer, folder, container, rate_text, length):
    """Returns (name, failures, limits, notes): lists of text lines."""
    name = "%s_%s_%d" % (container, rate_text.replace("/", "over"), length)
    rate = CONTAINERS[container][3][rate_text]
    lib, raw, w = write_pictures(writer, folder, name, container, rate_text, length)
    if rate is None:
        # The encoder refuses this rate: the library must refuse it at open.
        if w.returncode == 0:
            return name, ["%s: the library accepted a rate the encoder refuses" % name], [], []
        return name, [], [], ["%s: refused at open, as by the command" % name]
    if w.returncode != 0:
        return name, ["%s: the writer failed: %s" % (name, w.stderr.strip().splitlines()[-1:])], [], []
    cmd, c = write_command_file(folder, name, container, rate, raw)
    if c.returncode != 0:
        return name, ["%s: the ffmpeg command failed: %s" % (name, c.stderr.strip()[-300:])], [], []
    cmd_result = {k: (ok, seen) for k, ok, seen in checks(container, cmd, rate, length)}
    failures, limits, notes = [], [], []
    for check, ok, seen in checks(container, lib, rate, length):
        cmd_ok, cmd_seen = cmd_result.get(check, (True, None))
        why = limit_for(container, check, rate_text, length)
        line = "%s %s: library %s, command %s" % (name, check, seen, cmd_seen)
        if ok:
            if why and not cmd_ok:
                notes.append(line + " (the library passes a listed limit)")
            continue
        if not cmd_ok and why:
            limits.append(line + " -- " + why)
        elif not cmd_ok:
            failures.append(line + " -- fails for the command too, but is not a listed limit")
        else:
            failures.append(line)
    for path in (lib, raw, cmd):
        os.remove(path)
    return name, failures, limits, notes


def main():
    writer = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    for tool in ("ffmpeg", "mediainfo", "mkvinfo", "tsreport"):
        if not shutil.which(tool):
            print("missing %s: install it with scripts/install-deps.sh" % tool)
            return 1
    cases = [(c, r, n) for c in CONTAINERS for r in RATES for n in LENGTHS]
    cases = [k for k in cases if only in "%s_%s_%d" % (k[0], k[1].replace("/", "over"), k[2])]
    failures, limits, notes = [], [], []
    with tempfile.TemporaryDirectory(prefix="tormel-players-") as folder:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            futures = [pool.submit(run_case, writer, folder, *k) for k in cases]
            for f in futures:
                _, bad, lim, note = f.result()
                failures += bad
                limits += lim
                notes += note
    for title, lines in (("notes", notes), ("readers' and muxers' limits (the command's file alike)", limits),
                         ("FAILURES", failures)):
        if lines:
            print("== %s (%d)" % (title, len(lines)))
            for line in sorted(lines):
                print("  " + line)
    print("%d cases, %d failures, %d limits" % (len(cases), len(failures), len(limits)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
