#!/usr/bin/env python3
"""Reads a video file with GStreamer's own demuxers and prints what a
GStreamer player sees, as JSON: the pictures decoded, the frame rate of the
decoded stream, the duration the pipeline reports, and the time the last
picture ends.
    gst_probe.py FILE
"""
import json
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


Gst.init(None)
# PyGObject makes Gst's types on first use, and two threads making the same
# one at once can see it half made (an AttributeError in a handoff, a buffer
# lost): every one used here is made before the streaming thread starts.
_ = (Gst.CLOCK_TIME_NONE, Gst.SECOND, Gst.State.NULL, Gst.MessageType.EOS, Gst.Format.TIME)


def probe(path):
    pipeline = Gst.parse_launch(
        "filesrc name=src ! decodebin ! video/x-raw ! fakesink name=sink sync=false signal-handoffs=true")
    pipeline.get_by_name("src").set_property("location", path)
    seen = {"frames": 0, "first_pts": None, "last_end": None, "framerate": None, "width": None, "height": None}

    def on_handoff(_sink, buf, pad):
        seen["frames"] += 1
        if buf.pts != Gst.CLOCK_TIME_NONE:
            if seen["first_pts"] is None:
                seen["first_pts"] = buf.pts / Gst.SECOND
            end = buf.pts + (buf.duration if buf.duration != Gst.CLOCK_TIME_NONE else 0)
            seen["last_end"] = max(seen["last_end"] or 0.0, end / Gst.SECOND)
        if seen["framerate"] is None:
            caps = pad.get_current_caps()
            if caps:
                s = caps.get_structure(0)
                ok, num, den = s.get_fraction("framerate")
                if ok:
                    seen["framerate"] = [num, den]
                seen["width"] = s.get_value("width")
                seen["height"] = s.get_value("height")

    pipeline.get_by_name("sink").connect("handoff", on_handoff)
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PAUSED)
    duration = None
    msg = bus.timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.ASYNC_DONE | Gst.MessageType.ERROR)
    error = None
    if msg and msg.type == Gst.MessageType.ERROR:
        error = str(msg.parse_error()[0])
    else:
        ok, d = pipeline.query_duration(Gst.Format.TIME)
        duration = d / Gst.SECOND if ok and d >= 0 else None
        pipeline.set_state(Gst.State.PLAYING)
        msg = bus.timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
        if msg is None:
            error = "no end of stream"
        elif msg.type == Gst.MessageType.ERROR:
            error = str(msg.parse_error()[0])
        # Some demuxers know the duration only once they have read it all.
        ok, d = pipeline.query_duration(Gst.Format.TIME)
        if ok and d >= 0:
            seen["duration_at_end"] = d / Gst.SECOND
    pipeline.set_state(Gst.State.NULL)
    seen["duration"] = duration
    seen["error"] = error
    return seen


if __name__ == "__main__":
    print(json.dumps(probe(sys.argv[1])))
