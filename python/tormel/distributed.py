"""A recording encoded in segments on a Dask cluster and joined into one file.

    import tormel.distributed
    tormel.distributed.encode(["0001.png", "0002.png", ...], "out.mp4", fps=25, crf=20)
    tormel.distributed.encode(dask_array, "out.mkv", fps=30, client=client)
    tormel.distributed.encode(lambda i: picture(i), "out.ts", fps=25, count=1000,
                              client="tcp://scheduler:8786")

Each task records one segment of whole GOPs (tormel_open_segment) on a
worker and hands its bytes back; the joined file (tormel_join) is the same,
byte for byte, whatever the number of workers and wherever each task ran,
so a task that Dask runs again after a worker died gives the same segment.
The pictures reach the workers as file names, as the chunks of a Dask array
(computed where they lie) or as the calls of a function; never all through
this process.
"""

import ctypes
import os
import sys
import tempfile
import uuid
from fractions import Fraction

from . import _library as L
from . import frames as F
from .errors import ArgumentError, Error, error_for
from .options import merge, option_string
from .rate import rate as parse_rate

__all__ = ["encode", "segment_length"]

# Segments of one recording, at most: enough for every worker of a large
# cluster to have several, few enough that the join opens a bounded number.
MOST_SEGMENTS = 4096

_PROTOTYPES = {
    "tormel_open_segment": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p, ctypes.c_char_p,
                                           ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                           ctypes.c_int64, ctypes.c_int64, ctypes.c_int64, ctypes.c_char_p]),
    "tormel_join": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t]),
}


def _library():
    lib = L.load()
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name, None)
        if function is None:
            raise Error(f"the library has no {name}: a libtormel with segments is needed")
        function.restype = restype
        function.argtypes = argtypes
    return lib


def _exact_rate(fps):
    number, denominator = parse_rate(fps)
    if denominator is None:
        exact = Fraction(number).limit_denominator(1000000)
        return exact.numerator, exact.denominator
    return number, denominator


def _gop(options, rate):
    """The GOP of the recording: the option g, else the library's default
    of about ten seconds (at most 600 pictures)."""
    given = options.get("g")
    if given is not None:
        g = int(given)
        if g <= 0:
            raise ArgumentError(f"option g={given}: segments need a positive GOP")
        return g
    return int(max(1, min(600, round(10 * rate[0] / rate[1]))))


def _gop_option(text):
    """{"g": value} when the options text gives g (its last), else {}."""
    found = {}
    for entry in text.split(b":"):
        key, _, value = entry.partition(b"=")
        if key.strip() == b"g":
            found["g"] = value.strip().strip(b"'").decode()
    return found


def segment_length(count, gop):
    """Pictures per segment: whole GOPs, one GOP each unless that gives more
    than MOST_SEGMENTS. It depends on the recording only, never on the
    cluster, so that the file's bytes do not either."""
    gops = -(-count // gop)
    per_segment = max(1, -(-gops // MOST_SEGMENTS))
    return per_segment * gop


# -- the sources of pictures ---------------------------------------------------


class _Files:
    """Image files, read on the worker; the segment task gets its names."""

    def __init__(self, names):
        self.names = [os.fspath(n) for n in names]

    def __len__(self):
        return len(self.names)

    def part(self, first, end):
        return ("files", self.names[first:end])


class _Array:
    """A Dask array (pictures, height, width[, channels]); the task gets its
    slice, computed on the workers."""

    def __init__(self, array):
        self.array = array

    def __len__(self):
        return int(self.array.shape[0])

    def part(self, first, end):
        return ("array", self.array[first:end])


class _Function:
    """A function of the picture number, called on the worker."""

    def __init__(self, function, count):
        self.function = function
        self.count = count

    def __len__(self):
        return self.count

    def part(self, first, end):
        return ("function", self.function)


def _is_dask_array(frames):
    try:
        import dask.array
    except ImportError:
        return False
    return isinstance(frames, dask.array.Array)


def _source(frames, count):
    if callable(frames):
        if count is None or int(count) <= 0:
            raise ArgumentError("a function of the picture number needs count= (the number of pictures)")
        return _Function(frames, int(count))
    if count is not None:
        raise ArgumentError("count= is for a function of the picture number")
    if _is_dask_array(frames):
        if frames.ndim not in (3, 4):
            raise ArgumentError(f"a Dask array of shape {frames.shape}: (pictures, height, width[, channels]) "
                                "is needed")
        return _Array(frames)
    names = list(frames)
    if not all(isinstance(n, (str, bytes, os.PathLike)) for n in names):
        raise ArgumentError("frames must be image file names, a Dask array or a function of the picture number")
    return _Files(names)


def _read_image(name):
    """The picture in an image file as a PIL image, as the command shows it:
    turned as its EXIF orientation says, transparent parts over black.
    Raises Error naming the file and the reason."""
    from PIL import Image, ImageOps
    try:
        with Image.open(name) as image:
            image.load()
            turned = ImageOps.exif_transpose(image)
            if turned.mode in ("RGBA", "LA", "PA") or (turned.mode == "P" and "transparency" in turned.info):
                black = Image.new("RGBA", turned.size, (0, 0, 0, 255))
                black.alpha_composite(turned.convert("RGBA"))
                return black.convert("RGB")
            return turned.convert("RGB") if turned.mode not in ("RGB", "L") else turned.copy()
    except (OSError, ValueError, SyntaxError) as e:
        raise Error(f"the picture {os.fsdecode(name)!r} cannot be read: {e}") from None


def _pictures(part, first, end, keep_going):
    """(number, picture) for the pictures of a segment; a picture that
    cannot be read fails the task, or with keep_going is left out."""
    kind, what = part
    if kind == "array":
        import numpy
        block = numpy.asarray(what)
        for k in range(end - first):
            yield first + k, block[k]
        return
    for k, n in enumerate(range(first, end)):
        try:
            picture = _read_image(what[k]) if kind == "files" else what(n)
        except Error:
            if keep_going:
                continue
            raise
        yield n, picture


def _picture_size(picture):
    if hasattr(picture, "shape"):
        return int(picture.shape[1]), int(picture.shape[0])
    return picture.size


def _record_segment(part, first, end, total, name, size, rate, options, keep_going):
    """The task: records pictures [first, end) as a segment and returns its
    bytes (b"" when keep_going left every picture of it out)."""
    lib = _library()
    width, height = size
    with tempfile.TemporaryDirectory(prefix="tormel-segment-") as folder:
        path = os.path.join(folder, f"{first}.seg").encode()
        recorder = ctypes.c_void_p()
        if lib.tormel_open_segment(ctypes.byref(recorder), path, name, width, height, rate[0], rate[1], first, end,
                                   total, options) != 0:
            code, message = L.last_error(lib)
            raise error_for(code, message or "opening the segment failed")
        try:
            for n, picture in _pictures(part, first, end, keep_going):
                p = F.picture(picture, "rgb")
                if lib.tormel_write(recorder, p.address, p.stride, p.format, p.width, p.height, n) != 0:
                    code, message = L.last_error(lib)
                    raise error_for(code, f"picture {n}: {message}")
            if lib.tormel_finish(recorder) != 0:
                code, message = L.last_error(lib)
                raise error_for(code, message or "finishing the segment failed")
        finally:
            lib.tormel_free(recorder)
        with open(path, "rb") as f:
            return f.read()


def _first_size(source, client):
    """The pictures' size, asked where the first picture is: a worker reads
    the first image or calls the function; an array's shape tells it."""
    if isinstance(source, _Array):
        return int(source.array.shape[2]), int(source.array.shape[1])

    def size_of(part):
        kind, what = part
        return _picture_size(_read_image(what[0]) if kind == "files" else what(0))

    return client.submit(size_of, source.part(0, 1), pure=False).result()


def _client(client, workers):
    """(client, cluster to close or None): the client given, one for a
    scheduler's address, or a LocalCluster of worker processes on this
    machine's loopback."""
    from distributed import Client, LocalCluster
    if client is None:
        cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        return Client(cluster), cluster
    if isinstance(client, str):
        return Client(client), None
    return client, None


def encode(frames, path, fps=25, *, client=None, workers=None, count=None, keep_going=False, progress=None,
           option_text=None, options=None, **keywords):
    """Records frames into the video file path on a Dask cluster.

    frames      image file names (read on the workers), a Dask array of
                shape (pictures, height, width[, channels]) of uint8 (RGB,
                RGBA or grey; its chunks are computed on the workers), or a
                function of the picture number returning a picture (a numpy
                array or a PIL image), with count= the number of pictures.
    path        the file to write, on this machine.
    fps         the rate: an int, a Fraction or a float.
    client      None: a LocalCluster of `workers` worker processes (default:
                one per core) on this machine, closed at the end; a
                distributed.Client; or a scheduler's address
                ("tcp://host:8786").
    keep_going  a picture that cannot be read is left out, a gap in the
                frame numbers, instead of failing the job.
    progress    called as progress(pictures_done, pictures) as segments
                come back.
    options, **keywords  the recording's options as for tormel.Writer
                (codec=, crf=, g=, ...).
    option_text the options in the library's own text instead
                ("codec=libx264:crf=20:g=50"), as the command hands them.

    Segments are whole GOPs (option g, else about ten seconds) and do not
    depend on the cluster; at most two tasks a worker wait at once. Returns
    the number of pictures. Raises tormel.Error naming the picture that
    could not be read, or the failure of a segment or of the join; no file
    is left at path then.
    """
    merged = merge(options, keywords)
    if option_text is not None:
        if merged:
            raise ArgumentError("option_text= and options given as keywords exclude each other")
        text = os.fsencode(option_text) if not isinstance(option_text, bytes) else option_text
        merged = _gop_option(text)
    else:
        text = option_string(merged)
    rate = _exact_rate(fps)
    source = _source(frames, count)
    total = len(source)
    if total == 0:
        raise ArgumentError("there are no pictures to record")
    out = os.fsencode(os.fspath(path))
    length = segment_length(total, _gop(merged, rate))
    ranges = [(a, min(total, a + length)) for a in range(0, total, length)]
    lib = _library()
    if lib.tormel_check_options(out, text) != 0:
        code, message = L.last_error(lib)
        raise error_for(code, message or "the options were refused", os.fsdecode(out))

    client, cluster = _client(client, workers)
    try:
        from distributed import as_completed
        if cluster is not None:
            client.wait_for_workers(len(cluster.workers))
        job = uuid.uuid4().hex
        size = _first_size(source, client)
        in_flight = 2 * max(1, len(client.scheduler_info().get("workers", {})) or 1)
        pending = list(range(len(ranges)))
        results = {}
        futures = as_completed()
        index_of = {}

        def submit(i):
            a, b = ranges[i]
            part = source.part(a, b)
            f = client.submit(_record_segment, part, a, b, total, out, size, rate, text, keep_going,
                              key=f"tormel-segment-{job}-{i}")
            index_of[f.key] = i
            futures.add(f)

        while pending and len(index_of) < in_flight:
            submit(pending.pop(0))
        done = 0
        for f in futures:
            i = index_of[f.key]
            try:
                results[i] = f.result()
            except Exception:
                for other in list(futures.futures):
                    other.cancel()
                raise
            f.release()
            done += ranges[i][1] - ranges[i][0]
            if progress:
                progress(done, total)
            if pending:
                submit(pending.pop(0))
        return _join(lib, out, ranges, results, total)
    finally:
        if cluster is not None:
            client.close()
            cluster.close()


def _join(lib, out, ranges, results, total):
    """Writes the segments beside the file and joins them; the segments go
    either way."""
    folder = os.path.dirname(out) or b"."
    with tempfile.TemporaryDirectory(prefix=b".tormel-segments-", dir=folder) as place:
        names = []
        for i in range(len(ranges)):
            name = os.path.join(place, b"%d.seg" % i)
            with open(name, "wb") as f:
                f.write(results[i])
            results[i] = None
            names.append(name)
        array = (ctypes.c_char_p * len(names))(*names)
        if lib.tormel_join(out, array, len(names)) != 0:
            code, message = L.last_error(lib)
            raise error_for(code, message or "joining the segments failed", os.fsdecode(out))
    return total


def main(argv=None):
    """The command line the `tormel encode --workers/--scheduler` command
    runs: image names (one a line) on standard input, the progress as lines
    "progress DONE TOTAL" on standard output, the failure's message on
    standard error with status 1."""
    import argparse
    parser = argparse.ArgumentParser(prog="python3 -m tormel.distributed")
    parser.add_argument("output")
    parser.add_argument("--fps", default="25")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=None)
    where.add_argument("--scheduler", default=None)
    parser.add_argument("--options", default="")
    parser.add_argument("--keep-going", action="store_true")
    args = parser.parse_args(argv)
    if "/" in args.fps:
        fps = Fraction(args.fps)
    else:
        fps = float(args.fps) if "." in args.fps or "e" in args.fps.lower() else int(args.fps)
    names = [line.rstrip("\n") for line in sys.stdin if line.rstrip("\n")]

    def told(done, total):
        print(f"progress {done} {total}", flush=True)

    try:
        encode(names, args.output, fps, client=args.scheduler, workers=args.workers, keep_going=args.keep_going,
               progress=told, option_text=args.options)
    except (Error, OSError, ValueError) as e:
        print(str(e), file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    # The tasks must name the package's module, not this copy of it run as
    # __main__: the workers import it by that name.
    from tormel import distributed as _named
    sys.exit(_named.main())
