"""Fixtures of the noctavel-batch tests: the binaries, generated clips and
real Dask clusters on the loopback interface.

Every process a test starts (schedulers, workers, the batch command) runs in
a process group of its own and is stopped, group and all, when the test ends,
whether it passed or not. Ports are the system's choice (port 0), so parallel
runs never collide.
"""

import contextlib
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Dask's defaults keep an idle worker busy for a tenth of a core (a stack
# sample every 10 ms, an event-loop check every 20 ms): several clusters'
# worth of that is a good part of a two-core machine. Every process the tests
# start inherits these.
os.environ.update({
    "DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED": "False",
    "DASK_DISTRIBUTED__ADMIN__TICK__INTERVAL": "500ms",
})
STOP_SECONDS = 10
RUN_SECONDS = 120


def noctavel_binary():
    path = os.environ.get("NOCTAVEL_BINARY", os.path.join(ROOT, "build", "tools", "noctavel"))
    if not os.access(path, os.X_OK):
        pytest.exit(f"no noctavel binary at {path}: build it (or set NOCTAVEL_BINARY)", returncode=1)
    return path


def batch_command():
    """The installed console script beside this interpreter, as a user runs it."""
    script = os.path.join(os.path.dirname(sys.executable), "noctavel-batch")
    if not os.access(script, os.X_OK):
        pytest.exit(f"noctavel-batch is not installed beside {sys.executable}", returncode=1)
    return script


def stop_group(process):
    """SIGTERM to the process's group, SIGKILL when it lingers."""
    if process.poll() is None:
        for sig, wait in ((signal.SIGTERM, STOP_SECONDS), (signal.SIGKILL, STOP_SECONDS)):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
    # The group's other members (a worker's tools) go too.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Cluster:
    """`dask scheduler` and `dask worker` processes on 127.0.0.1."""

    def __init__(self, directory):
        self.directory = directory
        self.scheduler_file = os.path.join(directory, "scheduler.json")
        self.processes = []
        self.workers = {}  # name -> Popen
        self.address = None

    def _start(self, args, log, env=None):
        with open(os.path.join(self.directory, log), "w") as out:
            process = subprocess.Popen([sys.executable, "-m", "dask"] + args, stdout=out, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        self.processes.append(process)
        return process

    def start(self, workers, env_of=None):
        """A scheduler and the named workers (one task thread each, no nanny:
        the process is the worker). `env_of` maps a name to extra environment."""
        self._start(["scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--scheduler-file",
                     self.scheduler_file], "scheduler.log")
        deadline = time.monotonic() + 60
        while not os.path.exists(self.scheduler_file):
            if time.monotonic() > deadline or self.processes[0].poll() is not None:
                raise RuntimeError("the scheduler did not start: " + self.log("scheduler.log"))
            time.sleep(0.05)
        time.sleep(0.05)  # the file is written in one go, but may be seen before it is closed
        with open(self.scheduler_file) as f:
            self.address = json.load(f)["address"]
        for name in workers:
            self._start_worker(name, (env_of or {}).get(name, {}))
        self.wait_for_workers(len(workers))
        return self

    def _start_worker(self, name, env):
        self.workers[name] = self._start(
            ["worker", "--scheduler-file", self.scheduler_file, "--host", "127.0.0.1", "--no-dashboard",
             "--nthreads", "1", "--no-nanny", "--name", name, "--local-directory", self.directory],
            f"worker-{name}.log", dict(os.environ, **env))
        return self.workers[name]

    @contextlib.contextmanager
    def extra_worker(self, name, env=None):
        """One more worker for the length of a block; the cluster is back to
        its own workers when the block ends."""
        count = len(self.workers)
        process = self._start_worker(name, env or {})
        try:
            self.wait_for_workers(count + 1)
            yield process
        finally:
            stop_group(process)
            del self.workers[name]
            self.wait_for_workers(count)

    def wait_for_workers(self, count):
        """Until the scheduler has exactly `count` workers."""
        from distributed import Client

        with Client(self.address, timeout=60) as client:
            deadline = time.monotonic() + 60
            while len(client.scheduler_info()["workers"]) != count:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the scheduler never had {count} workers")
                time.sleep(0.05)

    def log(self, name):
        with open(os.path.join(self.directory, name)) as f:
            return f.read()

    def stop(self):
        for process in reversed(self.processes):
            stop_group(process)


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="noctavel-batch-test-") as d:
        yield d


@pytest.fixture(scope="module")
def cluster():
    """A scheduler and three workers, w1 .. w3, shared by a module's tests;
    tests that need another worker add it for their own length."""
    with tempfile.TemporaryDirectory(prefix="noctavel-batch-cluster-") as directory:
        made = Cluster(directory)
        try:
            yield made.start(("w1", "w2", "w3"))
        finally:
            made.stop()


def run_batch(args, timeout=RUN_SECONDS):
    """Runs noctavel-batch to its end; returns the CompletedProcess."""
    process = subprocess.Popen([batch_command()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    finally:
        stop_group(process)
    return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def run_tool(args):
    result = subprocess.run([noctavel_binary()] + args, capture_output=True, text=True, timeout=RUN_SECONDS)
    assert result.returncode == 0, result.stderr
    return result


def write_y4m(path, width, height, frames, seed, colour="420jpeg", interlace="t"):
    """A clip of moving gradients with noise: every frame differs from its
    neighbours, so a frame out of place changes the output."""
    rng = random.Random(seed)
    cw = width if colour.startswith("444") else (width + 1) // 2
    ch = (height + 1) // 2 if colour.startswith("420") else height
    with open(path, "wb") as f:
        f.write(f"YUV4MPEG2 W{width} H{height} F30000:1001 I{interlace} A10:11 C{colour}\n".encode())
        for n in range(frames):
            luma = bytes(min(235, max(16, 40 + (x * 3 + y * 2 + n * 5) % 160 + rng.randrange(-12, 13)))
                         for y in range(height) for x in range(width))
            chroma = bytes(128 + rng.randrange(-20, 21) for _ in range(2 * cw * ch))
            f.write(b"FRAME\n" + luma + chroma)


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args, check=True, timeout=RUN_SECONDS)


def decoded_md5(path, stream):
    """Per-frame (or per-packet of audio) MD5s of the decoded stream, with
    timestamps: equal lists mean the same pictures or samples at the same times."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", f"0:{stream}", "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True, timeout=RUN_SECONDS).stdout
    return [line for line in out.splitlines() if line and not line.startswith("#")]


def leftovers(directory, expected):
    """Files in `directory` other than `expected` (parts, temporaries)."""
    return sorted(set(os.listdir(directory)) - set(expected))
