"""What runs on the workers: the noctavel binary, for one range or one
fingerprint at a time.

The client sends these functions to the workers by value (cloudpickle), so a
worker needs Dask and the noctavel binary but not this package, and never runs
an older copy of it. Everything here uses only the standard library and Dask.

Which binary a worker runs: its own Dask configuration's `noctavel.binary`
when set (a YAML file in ~/.config/dask/ or /etc/dask/, or the environment
variable DASK_NOCTAVEL__BINARY of the `dask worker` process), else the one the
client names (--noctavel, default `noctavel` on the worker's PATH). Machines
whose installs differ set their own path.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

import cloudpickle

cloudpickle.register_pickle_by_value(sys.modules[__name__])

BINARY_CONFIG_KEY = "noctavel.binary"
FINGERPRINT_LINE = re.compile(r"^fingerprint level=(\d+) max-level=(\d+) hash=([0-9a-f]+)$")
SUMMARY_LINE = re.compile(r"^noctavel: (\d+) frames in ")
CANCEL_POLL_SECONDS = 0.5


def worker_binary(client_default):
    import dask

    return dask.config.get(BINARY_CONFIG_KEY, None) or client_default


def _last_line(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def _pdeathsig_prefix():
    """`setpriv --pdeathsig KILL --` where util-linux has it (2.33 and later)."""
    setpriv = shutil.which("setpriv")
    if not setpriv:
        return []
    try:
        usage = subprocess.run([setpriv, "--help"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    return [setpriv, "--pdeathsig", "KILL", "--"] if "--pdeathsig" in usage else []


def _tool_command(binary, args):
    # The tool ends with the worker process that started it, even when that is
    # killed outright (SIGKILL, the out-of-memory killer): setpriv asks the
    # kernel for the signal before it runs the tool. Without it a killed
    # worker's tool would go on writing into a job's part folder. (Python's
    # preexec_fn could ask too, but is unsafe in a process with threads.)
    return _pdeathsig_prefix() + [binary] + list(args)


def tool_options(client_default):
    """The binary's --list-options document: its options as JSON."""
    binary = worker_binary(client_default)
    result = subprocess.run([binary, "--list-options"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"{binary} --list-options failed: {_last_line(result.stderr)}")
    return result.stdout


def _file_identity(binary):
    """The binary's file as found on PATH, with what changes when it is
    replaced; None when there is none."""
    path = shutil.which(binary)
    if path is None:
        return None
    st = os.stat(path)
    return (os.path.realpath(path), st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def fingerprint(client_default, level=None, dask_worker=None):
    """`noctavel --fingerprint` (at `level` when given): a dict with binary,
    level, max_level and hash, or binary and error. Run through Client.run,
    `dask_worker` is the worker, which keeps the answer for as long as it
    runs and its binary file stays the same: later jobs ask again for free."""
    binary = worker_binary(client_default)
    key = (_file_identity(binary), level)
    # On the worker object: a task's module globals are its own copy.
    known = dask_worker.__dict__.setdefault("_noctavel_fingerprints", {}) if dask_worker is not None else {}
    if key[0] is not None and key in known:
        return known[key]
    found = _run_fingerprint(binary, level)
    if "error" not in found and key[0] is not None:
        known[key] = found
    return found


def _run_fingerprint(binary, level):
    args = ["--fingerprint"] + (["--cpu-level", str(level)] if level is not None else [])
    try:
        result = subprocess.run(_tool_command(binary, args), capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.SubprocessError) as e:
        return {"binary": binary, "error": str(e)}
    match = FINGERPRINT_LINE.match(result.stdout.strip())
    if result.returncode != 0 or not match:
        return {"binary": binary, "error": _last_line(result.stderr) or f"unexpected output {result.stdout.strip()!r}"}
    return {"binary": binary, "level": int(match[1]), "max_level": int(match[2]), "hash": match[3]}


def _check_fingerprint(job, binary):
    """A worker that joined after the client compared the fingerprints is
    checked by its first range (the worker keeps the answer, see fingerprint)."""
    from distributed import get_worker

    if job["allow_mixed"]:
        return
    worker = get_worker()
    if worker.address in job["checked_workers"]:
        return
    found = fingerprint(binary, job["level"], dask_worker=worker)
    if "error" in found:
        raise RuntimeError(f"worker {worker.address}: {binary} --fingerprint: {found['error']}")
    if (found["level"], found["hash"]) != (job["level"], job["hash"]):
        raise RuntimeError(
            f"worker {worker.address} computes other bytes at CPU level {job['level']} "
            f"(fingerprint {found['hash']} at level {found['level']}, the others {job['hash']}); "
            "--allow-mixed runs it anyway"
        )


def _cancelled(event_name):
    from distributed import Event

    return Event(event_name).is_set()


def _threads_for(worker):
    """Cores of this machine shared between the worker's task threads."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    return max(1, cores // max(1, worker.state.nthreads))


def run_range(clip, first, last, job):
    """Runs noctavel --frames first:last on `clip` into a new part in the job's
    part folder. `last` None runs to the end of the clip. Returns the part's
    path, its frame count, the seconds the tool ran and the worker's address."""
    from distributed import get_worker

    worker = get_worker()
    binary = worker_binary(job["binary"])
    _check_fingerprint(job, binary)

    # A part name of its own for every attempt: a retried range never meets
    # the file of an attempt that was cut short.
    part = os.path.join(clip["part_dir"], f"{first:010d}-{uuid.uuid4().hex[:12]}.{clip['part_ext']}")
    args = list(job["options"])
    if not job["threads_given"]:
        args += ["--threads", str(_threads_for(worker))]
    args += ["--cpu-level", str(job["level"]), "--frames", f"{first}:{'' if last is None else last}", clip["input"], part]
    where = f"{clip['input']} frames {first}:{'' if last is None else last} on {worker.address}"

    if _cancelled(job["cancel_event"]):
        raise RuntimeError(f"{where}: cancelled")
    start = time.monotonic()
    with tempfile.TemporaryFile(mode="w+", dir=worker.local_directory) as err:
        try:
            process = subprocess.Popen(_tool_command(binary, args), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err)
        except OSError as e:
            raise RuntimeError(f"{where}: cannot run {binary}: {e}") from None
        try:
            while True:
                try:
                    code = process.wait(timeout=CANCEL_POLL_SECONDS)
                    break
                except subprocess.TimeoutExpired:
                    if _cancelled(job["cancel_event"]):
                        raise RuntimeError(f"{where}: cancelled")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        err.seek(0)
        text = err.read()
    seconds = time.monotonic() - start

    if code != 0:
        if os.path.exists(part):
            os.unlink(part)
        raise RuntimeError(f"{where}: {_last_line(text) or f'noctavel exited with status {code}'}")
    frames = None
    for line in text.splitlines():
        match = SUMMARY_LINE.match(line)
        if match:
            frames = int(match[1])
    if frames is None or not os.path.exists(part):
        raise RuntimeError(f"{where}: noctavel reported no frame count or wrote no part")
    return {"part": part, "frames": frames, "seconds": seconds, "worker": worker.address}
