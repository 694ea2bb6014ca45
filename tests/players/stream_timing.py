"""Timing read straight from MPEG program and transport stream packets,
without FFmpeg: what a hardware or broadcast decoder would be fed.

A program stream's clock (SCR, in each pack header) says when each pack
arrives; a video packet that arrives after its own decoding time (DTS, or
PTS when there is none) is late, and the standard allows at most 0.7 s
between clock stamps.
"""

CLOCK = 90000  # ticks per second of SCR, PTS and DTS (the 27 MHz SCR's base)


def _timestamp(b):
    """The 33-bit PTS or DTS in the 5 bytes b."""
    return ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def _pes_decode_time(data, start, end):
    """The DTS (or PTS) of the PES packet payload data[start:end], or None."""
    if start + 3 <= end and data[start] >> 6 == 2:  # MPEG-2 PES header
        flags = data[start + 1] >> 6
        if flags == 3:
            return _timestamp(data[start + 8:start + 13])
        if flags == 2:
            return _timestamp(data[start + 3:start + 8])
        return None
    i = start
    while i < end and data[i] == 0xFF:  # MPEG-1: stuffing
        i += 1
    if i < end and data[i] >> 6 == 1:  # STD buffer size
        i += 2
    if i < end and data[i] >> 4 == 3:
        return _timestamp(data[i + 5:i + 10])
    if i < end and data[i] >> 4 == 2:
        return _timestamp(data[i:i + 5])
    return None


def program_stream(path):
    """Pack clock and video packet timing of an MPEG-1 or MPEG-2 program
    stream: dict with packs, mux_rate (bytes/s declared in the first pack),
    max_scr_gap (s), late (video packets decoded before they arrive) and
    max_late (s)."""
    data = open(path, "rb").read()
    i, scr, prev_scr, mux_rate = 0, None, None, None
    packs, late, max_late, max_gap = 0, 0, 0.0, 0.0
    while i + 6 <= len(data):
        if data[i:i + 3] != b"\x00\x00\x01":
            i += 1
            continue
        code = data[i + 3]
        if code == 0xBA:
            b = data[i + 4:i + 14]
            if b[0] >> 4 == 2:  # MPEG-1 pack header
                scr = _timestamp(b[0:5])
                rate = ((b[5] & 0x7F) << 15 | b[6] << 7 | b[7] >> 1) * 50
                i += 12
            else:  # MPEG-2 pack header
                scr = ((b[0] >> 3) & 7) << 30 | (b[0] & 3) << 28 | b[1] << 20 | (b[2] >> 3) << 15 | \
                    (b[2] & 3) << 13 | b[3] << 5 | b[4] >> 3
                rate = (b[6] << 14 | b[7] << 6 | b[8] >> 2) * 50
                i += 14 + (b[9] & 7)
            if mux_rate is None:
                mux_rate = rate
            if prev_scr is not None:
                max_gap = max(max_gap, (scr - prev_scr) / CLOCK)
            prev_scr = scr
            packs += 1
        elif code == 0xB9:  # end code
            break
        elif code >= 0xBB:
            length = data[i + 4] << 8 | data[i + 5]
            if 0xE0 <= code <= 0xEF and scr is not None:
                t = _pes_decode_time(data, i + 6, i + 6 + length)
                if t is not None and t < scr:
                    late += 1
                    max_late = max(max_late, (scr - t) / CLOCK)
            i += 6 + length
        else:
            i += 4
    return {"packs": packs, "mux_rate": mux_rate, "max_scr_gap": max_gap, "late": late, "max_late": max_late}
