"""One track of a file as mediainfo (which shares no code with FFmpeg) reads
it, each run bounded in time: mediainfo now and then never returns, and a
stuck run is tried again."""
import json
import subprocess


def track(path, kind, tries=3, timeout=60):
    """The first track of kind ("Video", "Audio") as mediainfo's JSON gives
    it, or {} when mediainfo gives none."""
    for attempt in range(tries):
        try:
            out = subprocess.run(["mediainfo", "--Output=JSON", path], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=timeout).stdout
            break
        except subprocess.TimeoutExpired:
            if attempt == tries - 1:
                raise
    try:
        tracks = json.loads(out)["media"]["track"]
    except (ValueError, KeyError, TypeError):
        return {}
    return next((t for t in tracks if t.get("@type") == kind), {})
