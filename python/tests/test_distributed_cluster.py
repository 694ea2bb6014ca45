"""A cluster of separate processes on loopback: dask-scheduler and
dask-worker started by the test on free ports, the job through the
command's --scheduler, a worker killed half-way. The joined file's bytes do
not depend on the workers or on the kill."""

import os
import signal
import subprocess
import sys
import time

from support import TempDir, quadrants  # noqa: F401  (support first: the package of this tree)

try:
    import distributed
except ImportError as e:
    print(f"skipped: {e} (python3-distributed is needed)")
    sys.exit(77)

import unittest

import PIL.Image

COMMAND = os.path.join(os.environ.get("TORMEL_BUILD_DIR", ""), "tools", "tormel")
PICTURES = 32
WAIT = 60  # seconds any one step may take before the test gives up


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


@unittest.skipUnless(os.path.exists(COMMAND), "the command is not built")
class ProcessCluster(TempDir):
    def setUp(self):
        super().setUp()
        self.environment = dict(os.environ, TORMEL_PYTHON=sys.executable)
        self.file = self.path("scheduler.json")
        self.scheduler = self.start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                     "--scheduler-file", self.file])
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.file):
            self.assertLess(time.monotonic(), deadline, "the scheduler did not start")
            time.sleep(0.05)
        self.client = distributed.Client(scheduler_file=self.file, timeout=WAIT)
        self.addCleanup(self.client.close)
        self.address = self.client.scheduler.address
        self.assertTrue(self.address.startswith("tcp://127.0.0.1:"), self.address)
        self.workers = []
        # Pictures large enough, coded slowly enough, that segments are
        # still being coded when a worker is killed.
        self.images = []
        for n in range(PICTURES):
            self.images.append(self.path(f"{n:03}.png"))
            PIL.Image.fromarray(quadrants(n % 16, 320, 240)).save(self.images[-1])

    def start(self, command):
        process = subprocess.Popen(command, env=self.environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(stop, process)
        return process

    def add_workers(self, count, cores=None):
        """Starts count workers, on the given cores only (taskset) when
        cores is set: a worker that sees other cores than another must
        still code the same bytes."""
        pinned = ["taskset", "-c", cores] if cores else []
        for _ in range(count):
            self.workers.append(self.start([*pinned, "dask-worker", "--scheduler-file", self.file, "--host", "127.0.0.1",
                                            "--nthreads", "1", "--no-nanny", "--no-dashboard"]))
        alive = sum(1 for w in self.workers if w.poll() is None)
        self.client.wait_for_workers(alive, timeout=WAIT)
        return alive

    def encode(self, name):
        out = self.path(name)
        job = subprocess.Popen([COMMAND, "encode", "-q", "-o", out, "--scheduler", self.address, "--gop", "4",
                                "--preset", "veryslow", *self.images], env=self.environment,
                               stderr=subprocess.PIPE, text=True)
        return out, job

    def finish(self, job):
        _, errors = job.communicate(timeout=4 * WAIT)
        self.assertEqual(job.returncode, 0, errors)

    def bytes_of(self, path):
        with open(path, "rb") as f:
            return f.read()

    def segment_states(self):
        def states(dask_scheduler):
            return [(ts.state, ts.processing_on.address if ts.processing_on else None)
                    for key, ts in dask_scheduler.tasks.items() if str(key).startswith("tormel-segment")]
        return self.client.run_on_scheduler(states)

    def test_same_bytes_for_any_workers_and_a_killed_one(self):
        self.assertEqual(self.add_workers(2), 2)
        two, job = self.encode("two.mkv")
        self.finish(job)
        reference = self.bytes_of(two)

        # Half-way: once a segment is done and another is being coded on
        # the first worker, that worker is killed.
        killed, job = self.encode("killed.mkv")
        victim = self.client.scheduler_info()["workers"]
        deadline = time.monotonic() + WAIT
        killed_while_coding = False
        first_worker = self.workers[0]
        while job.poll() is None and time.monotonic() < deadline:
            states = self.segment_states()
            done = sum(1 for s, _ in states if s == "memory")
            coding = [w for s, w in states if s == "processing" and w]
            if done >= 1 and coding:
                os.kill(first_worker.pid, signal.SIGKILL)
                killed_while_coding = True
                break
            time.sleep(0.02)
        self.assertTrue(killed_while_coding, "the job ended before a worker could be killed half-way")
        self.finish(job)
        self.assertIsNotNone(first_worker.wait(WAIT))
        self.assertEqual(self.bytes_of(killed), reference)
        self.assertGreater(len(victim), 1)

        self.assertEqual(self.add_workers(0), 1)
        one, job = self.encode("one.mkv")
        self.finish(job)
        self.assertEqual(self.bytes_of(one), reference)

        self.assertEqual(self.add_workers(3, cores="0"), 4)
        four, job = self.encode("four.mkv")
        self.finish(job)
        self.assertEqual(self.bytes_of(four), reference)

        # And the file holds every picture.
        from support import Video
        self.assertEqual(len(Video(four).pictures), PICTURES)


if __name__ == "__main__":
    unittest.main()
