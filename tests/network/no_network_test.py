#!/usr/bin/env python3
"""Nothing leaves the machine: muxers and options that would open a socket.

Every case records through the recorder interface (the record_rgb example)
and through the command, under strace, in a network namespace of its own
that has only loopback, with UDP and TCP listeners on loopback at the ports
the names point to. Each case must be refused or fail with its reason, and
neither a socket() call of the recording process nor a datagram or a
connection at a listener may be seen.

    no_network_test.py RECORD_RGB TORMEL
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

INSIDE = "TORMEL_NETWORK_NAMESPACE"


def enter_namespace():
    """Runs this script again in a network namespace with only loopback."""
    if os.environ.get(INSIDE):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, **{INSIDE: "1"})
    sys.exit(subprocess.run(["unshare", "--net", sys.executable] + sys.argv, env=env).returncode)


class Listeners:
    """Two UDP ports and a TCP port on loopback, counting what arrives."""

    def __init__(self):
        self.hits = 0
        self.lock = threading.Lock()
        self.udp = [self._bound(socket.SOCK_DGRAM) for _ in range(2)]
        self.tcp = self._bound(socket.SOCK_STREAM)
        self.tcp.listen(16)
        self.ports = {"UDP": self.udp[0].getsockname()[1], "UDP2": self.udp[1].getsockname()[1],
                      "TCP": self.tcp.getsockname()[1]}
        for s in self.udp:
            threading.Thread(target=self._receive, args=(s,), daemon=True).start()
        threading.Thread(target=self._accept, daemon=True).start()

    @staticmethod
    def _bound(kind):
        s = socket.socket(socket.AF_INET, kind)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        return s

    def _count(self):
        with self.lock:
            self.hits += 1

    def _receive(self, s):
        while True:
            s.recv(65536)
            self._count()

    def _accept(self):
        while True:
            conn, _ = self.tcp.accept()
            self._count()
            conn.close()

    def take(self):
        time.sleep(0.2)  # what is in flight arrives
        with self.lock:
            n, self.hits = self.hits, 0
        return n


def sockets_in(log):
    with open(log) as f:
        return [line.strip() for line in f if "socket(" in line or "connect(" in line]


def escape(value):
    return value.replace("\\", "\\\\").replace(":", "\\:")


# (name, path, options, words the reason must hold). PATH, UDP, UDP2 and
# TCP are replaced by the case's folder and the listeners' ports.
SAP_REFUSED = "sap muxer sends the video over the network"
CASES = [
    ("sap with its announcement to loopback", "sap://127.0.0.1:UDP?announce_addr=127.0.0.1&announce_port=UDP2",
     [("format", "sap")], SAP_REFUSED),
    ("sap to its default multicast group", "sap://127.0.0.1:UDP", [("format", "sap")], SAP_REFUSED),
    ("sap under an absolute name", "PATH/sap:/127.0.0.1:UDP", [("format", "sap")], SAP_REFUSED),
    ("rtsp", "rtsp://127.0.0.1:TCP/x", [("format", "rtsp")], "rtsp muxer sends the video over the network"),
    ("rtp", "rtp://127.0.0.1:UDP", [("format", "rtp")], "rtp muxer sends the video over the network"),
    ("rtp_mpegts", "rtp://127.0.0.1:UDP", [("format", "rtp_mpegts")],
     "rtp_mpegts muxer sends the video over the network"),
    ("tee with an rtsp output", "PATH/d.mkv|[f=rtsp]rtsp://127.0.0.1:TCP/x",
     [("format", "tee"), ("codec", "mpeg4")], "uses the rtsp muxer, which sends the video over the network"),
    ("tee with a sap output", "PATH/d.mkv|[f=sap]sap://127.0.0.1:UDP",
     [("format", "tee"), ("codec", "mpeg4")], "uses the sap muxer, which sends the video over the network"),
    ("tee with a sap output found by its name", "PATH/d.mkv|sap://127.0.0.1:UDP",
     [("format", "tee"), ("codec", "mpeg4")], "tee muxer's output"),
    ("tee with an output through a fifo", "PATH/d.mkv|[f=sap:use_fifo=1]sap://127.0.0.1:UDP",
     [("format", "tee"), ("codec", "mpeg4")], "use_fifo, which is not taken"),
    ("tee with an output of another protocol", "PATH/d.mkv|[f=mpegts]udp://127.0.0.1:UDP",
     [("format", "tee"), ("codec", "mpeg4")], "udp://127.0.0.1"),
    ("tee ignoring an output that fails", "PATH/d.mkv|[f=mpegts:onfail=ignore]udp://127.0.0.1:UDP",
     [("format", "tee"), ("codec", "mpeg4")], "which is not a local file"),
    ("fifo of sap", "sap://127.0.0.1:UDP", [("format", "fifo"), ("codec", "mpeg4"), ("fifo_format", "sap")],
     "fifo muxer's output uses the sap muxer"),
    ("segments of sap", "PATH/s%d.sdp", [("format", "segment"), ("codec", "mpeg4"), ("segment_format", "sap")],
     "segment muxer's segments uses the sap muxer"),
    ("hls segments named with another protocol", "PATH/p.m3u8",
     [("format", "hls"), ("hls_segment_filename", "tcp://127.0.0.1:TCP/s%d.ts")], "which is not a local file"),
    ("a udp name is a file name", "udp://127.0.0.1:UDP", [("format", "mpegts")], "does not exist"),
    ("the whitelist widened by an option", "udp://127.0.0.1:UDP",
     [("format", "mpegts"), ("protocol_whitelist", "udp,file")], "option 'protocol_whitelist' is refused"),
    ("the blacklist changed by an option", "PATH/b.ts", [("protocol_blacklist", "none")],
     "option 'protocol_blacklist' is refused"),
    ("a sound track named with tcp", "PATH/a.mp4", [("audio", "tcp://127.0.0.1:TCP/music.mp3")],
     "sound track 'tcp://127.0.0.1"),
    ("a sound track named with http", "PATH/a.mp4", [("audio", "http://127.0.0.1:TCP/music.mp3")],
     "sound track 'http://127.0.0.1"),
]


def fill(text, folder, ports):
    text = text.replace("PATH", folder)
    for key in sorted(ports, key=len, reverse=True):
        text = text.replace(key, str(ports[key]))
    return text


def traced(command, log, cwd):
    return subprocess.run(["strace", "-f", "-qq", "-e", "trace=socket,connect", "-o", log] + command,
                          cwd=cwd, capture_output=True, text=True, timeout=120)


def main():
    enter_namespace()
    record_rgb, tormel = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    listeners = Listeners()
    work = tempfile.mkdtemp(prefix="tormel-network-")
    failures = []
    try:
        pictures = os.path.join(work, "pictures")
        os.mkdir(pictures)
        from PIL import Image
        for i in range(3):
            Image.new("RGB", (64, 48), (40 * i, 80, 120)).save(os.path.join(pictures, "p%d.png" % i))
        log = os.path.join(work, "strace.log")

        # The watch itself: a datagram sent by a traced process is seen both
        # ways, or every case below would pass whatever the library does.
        traced(["bash", "-c", "echo x > /dev/udp/127.0.0.1/%d" % listeners.ports["UDP"]], log, work)
        if not sockets_in(log) or listeners.take() != 1:
            failures.append("the watch sees no socket or no datagram of a process that sends one")

        for n, (name, path, options, reason) in enumerate(CASES):
            folder = os.path.join(work, "case%d" % n)
            os.mkdir(folder)
            path = fill(path, folder, listeners.ports)
            pairs = [(k, fill(v, folder, listeners.ports)) for k, v in options]
            runs = [("recorder", [record_rgb, path, ":".join(k + "=" + escape(v) for k, v in pairs)])]
            command = [tormel, "encode", "-q", "-o", path]
            for k, v in pairs:
                command += ["-O", k + "=" + v]
            runs.append(("command", command + [pictures]))
            for how, argv in runs:
                result = traced(argv, log, folder)
                seen = sockets_in(log)
                hits = listeners.take()
                where = "%s, %s" % (name, how)
                if seen:
                    failures.append("%s: the process called %s" % (where, "; ".join(seen[:3])))
                if hits:
                    failures.append("%s: %d datagrams or connections arrived" % (where, hits))
                if result.returncode == 0:
                    failures.append("%s: reported success" % where)
                elif reason not in result.stderr:
                    failures.append("%s: the reason lacks '%s': %s" % (where, reason, result.stderr.strip()[-400:]))
                print("%-45s %-8s sockets %d, arrived %d, status %d" % (name, how, len(seen), hits,
                                                                        result.returncode))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
