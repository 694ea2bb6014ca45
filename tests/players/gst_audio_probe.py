#!/usr/bin/env python3
"""Reads a video file's sound with GStreamer's own demuxers and decoders
and prints, as JSON, what a GStreamer player hears: the samples decoded
(per channel), their rate and channels, the time of the first one, the
duration the pipeline reports, and whether pictures were decoded too.
    gst_audio_probe.py FILE
"""
import json
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)
# PyGObject makes Gst's types on first use, and two threads making the same
# one at once can see it half made (an AttributeError in a handoff, a buffer
# lost): the names the streaming threads use are made here first, and the
# two handoffs take turns for the types made on the way (a buffer's MapInfo).
NONE, SECOND, SEGMENT, TIME, READ = (Gst.CLOCK_TIME_NONE, Gst.SECOND, Gst.EventType.SEGMENT,
                                     Gst.Format.TIME, Gst.MapFlags.READ)
EOS_OR_ERROR = Gst.MessageType.EOS | Gst.MessageType.ERROR


def probe(path):
    pipeline = Gst.parse_launch(
        "filesrc name=src ! decodebin name=d "
        "d. ! queue ! audioconvert ! audio/x-raw,format=F32LE ! fakesink name=a sync=false signal-handoffs=true "
        "d. ! queue ! video/x-raw ! fakesink name=v sync=false signal-handoffs=true")
    pipeline.get_by_name("src").set_property("location", path)
    seen = {"samples": 0, "rate": None, "channels": None, "first": None, "pictures": 0, "peak": 0.0}

    one_at_a_time = threading.Lock()

    def on_audio(_sink, buf, pad):
        with one_at_a_time:
            hear(buf, pad)

    def hear(buf, pad):
        s = pad.get_current_caps().get_structure(0)
        seen["rate"], seen["channels"] = s.get_value("rate"), s.get_value("channels")
        seen["samples"] += buf.get_size() // (4 * seen["channels"])
        if seen["first"] is None and buf.pts != NONE:
            segment = pad.get_sticky_event(SEGMENT, 0).parse_segment()
            seen["first"] = segment.to_running_time(TIME, buf.pts) / SECOND
        ok, m = buf.map(READ)
        if ok:
            import array
            values = array.array("f", bytes(m.data))
            buf.unmap(m)
            seen["peak"] = max([seen["peak"]] + [abs(v) for v in values[::64]])

    def on_video(_sink, _buf, _pad):
        with one_at_a_time:
            seen["pictures"] += 1

    pipeline.get_by_name("a").connect("handoff", on_audio)
    pipeline.get_by_name("v").connect("handoff", on_video)
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    msg = bus.timed_pop_filtered(120 * SECOND, EOS_OR_ERROR)
    error = None
    if msg is None:
        error = "no end of stream"
    elif msg.type == Gst.MessageType.ERROR:
        error = str(msg.parse_error()[0])
    ok, d = pipeline.query_duration(Gst.Format.TIME)
    seen["duration"] = d / Gst.SECOND if ok and d >= 0 else None
    pipeline.set_state(Gst.State.NULL)
    seen["error"] = error
    return seen


if __name__ == "__main__":
    print(json.dumps(probe(sys.argv[1])))
