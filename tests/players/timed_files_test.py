#!/usr/bin/env python3
"""Irregular picture times and odd sizes, as players read them: the
library's file (through the recorder interface, by timed_writer) read back
by ffprobe and by GStreamer's own demuxers, each picture's time within one
unit of the time given, and the size the players show.

    timed_files_test.py TIMED_WRITER
"""
import json
import os
import subprocess
import sys
import tempfile
from fractions import Fraction

# Picture times in milliseconds, as a screen or camera capture gives them.
MS = ["0", "33", "70", "100", "1000", "1033"]
# name: (file, options, width, height, times, unit in seconds, the size players show)
CASES = {
    "mp4 irregular": ("a.mp4", "time_base=1/1000", 64, 48, MS, Fraction(1, 1000), (64, 48)),
    "mkv irregular": ("b.mkv", "time_base=1/1000", 64, 48, MS, Fraction(1, 1000), (64, 48)),
    "webm irregular": ("c.webm", "time_base=1/1000", 64, 48, MS, Fraction(1, 1000), (64, 48)),
    "mov irregular": ("d.mov", "time_base=1/1000", 64, 48, MS, Fraction(1, 1000), (64, 48)),
    "ts irregular": ("e.ts", "time_base=1/1000:codec=libx264", 64, 48, MS, Fraction(1, 1000), (64, 48)),
    "mp4 65x64 padded": ("f.mp4", "", 65, 64, ["0", "1", "2"], Fraction(1, 30), (66, 64)),
    "mjpeg 65x49 as it is": ("g.avi", "codec=mjpeg", 65, 49, ["0", "1", "2"], Fraction(1, 30), (65, 49)),
    "vp9 65x49 as it is": ("h.webm", "", 65, 49, ["0", "1", "2"], Fraction(1, 30), (65, 49)),
}


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def ffprobe_times(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "frame=pts_time,best_effort_timestamp_time:stream=width,height", "-of", "json", path], timeout=120)
    data = json.loads(out.stdout or "{}")
    times = [Fraction(f.get("pts_time", f.get("best_effort_timestamp_time"))) for f in data.get("frames", [])]
    stream = (data.get("streams") or [{}])[0]
    return times, (stream.get("width"), stream.get("height"))


def gst_times(path):
    """Each decoded picture's time and the size, as GStreamer gives them,
    in a process of its own (its state is not shared between files)."""
    out = run([sys.executable, os.path.abspath(__file__), "--gst", path], timeout=300)
    try:
        data = json.loads(out.stdout)
    except ValueError:
        return None, None, "GStreamer's probe failed: " + out.stderr.strip()[-200:]
    return [Fraction(t) for t in data["times"]], tuple(data["size"]) if data["size"] else None, data["error"]


def gst_probe(path):
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "filesrc name=src ! decodebin ! video/x-raw ! fakesink name=sink sync=false signal-handoffs=true")
    pipeline.get_by_name("src").set_property("location", path)
    seen = {"times": [], "size": None, "error": None}

    def on_handoff(_sink, buf, pad):
        if buf.pts != Gst.CLOCK_TIME_NONE:
            seen["times"].append(str(Fraction(buf.pts, Gst.SECOND)))
        if seen["size"] is None:
            caps = pad.get_current_caps()
            if caps:
                s = caps.get_structure(0)
                seen["size"] = [s.get_value("width"), s.get_value("height")]

    pipeline.get_by_name("sink").connect("handoff", on_handoff)
    pipeline.set_state(Gst.State.PLAYING)
    msg = pipeline.get_bus().timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    if msg is None:
        seen["error"] = "no end of stream"
    elif msg.type == Gst.MessageType.ERROR:
        seen["error"] = str(msg.parse_error()[0])
    pipeline.set_state(Gst.State.NULL)
    print(json.dumps(seen))


def compare(reader, times, given, unit):
    """Failures of one reader: each picture's time from the first, within
    one unit of the time given."""
    expected = [int(t) * unit for t in given]
    if len(times) != len(expected):
        return ["%s read %d pictures, not %d" % (reader, len(times), len(expected))]
    times = sorted(times)
    return ["%s: picture %d at %s s, not %s s within %s s" % (reader, i, float(t - times[0]), float(e), unit)
            for i, (t, e) in enumerate(zip(times, expected)) if abs(t - times[0] - e) > unit]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--gst":
        gst_probe(sys.argv[2])
        return 0
    writer = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="tormel-timed-") as folder:
        for name, (file, options, w, h, given, unit, shown) in CASES.items():
            path = os.path.join(folder, file)
            made = run([writer, path, str(w), str(h), options] + given, timeout=120)
            if made.returncode != 0:
                failures.append("%s: the writer failed: %s" % (name, made.stderr.strip()))
                continue
            times, size = ffprobe_times(path)
            failures += ["%s: %s" % (name, f) for f in compare("ffprobe", times, given, unit)]
            if size != shown:
                failures.append("%s: ffprobe shows %s, not %s" % (name, size, shown))
            times, size, error = gst_times(path)
            if error:
                failures.append("%s: GStreamer: %s" % (name, error))
                continue
            failures += ["%s: %s" % (name, f) for f in compare("GStreamer", times, given, unit)]
            if size != shown:
                failures.append("%s: GStreamer shows %s, not %s" % (name, size, shown))
            print("%s: %s pictures at their times, %dx%d" % (name, len(times), *shown))
    for f in failures:
        print("FAILURE " + f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
