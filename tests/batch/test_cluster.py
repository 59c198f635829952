"""noctavel-batch on real Dask clusters (scheduler and workers on 127.0.0.1):
the joined output against a one-machine run of the tool."""

import os
import signal
import stat
import subprocess
import time

import psutil
import pytest

from conftest import (batch_command, decoded_md5, ffmpeg, leftovers, noctavel_binary, run_batch, run_tool,
                      stop_group, write_y4m)

pytestmark = pytest.mark.timeout(180)

# Each range's tool runs on one thread: three workers share this machine's
# cores, and small frames gain nothing from more.
ONE_THREAD = ["--threads", "1"]


def batch_args(cluster, *args):
    return ["--scheduler", cluster.address, "--noctavel", noctavel_binary()] + list(args)


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("frames,chunk,options", [
    # Ranges that end in a short one, shorter than the temporal context.
    (100, 30, []),
    # One range, longer than the clip.
    (40, 1000, ["--nct-y", "14", "--anime"]),
    # Ranges shorter than the widest context (radius 4 and the dot filter's
    # extra frame), so every range reads frames of its neighbours at both ends.
    (20, 4, ["--frame", "4", "--dot-interference", "--ringing", "--gain-cb", "-30"]),
])
def test_y4m_equals_one_machine(cluster, scratch, frames, chunk, options):
    source, output, reference = (os.path.join(scratch, n) for n in ("in.y4m", "out.y4m", "ref.y4m"))
    write_y4m(source, 64, 48, frames, seed=frames + chunk)
    run_tool(options + [source, reference])
    result = run_batch(batch_args(cluster, "--chunk-frames", str(chunk), *ONE_THREAD, *options, source, output))
    assert result.returncode == 0, result.stderr
    assert read(output) == read(reference)
    assert f"noctavel-batch: {frames} frames in " in result.stderr
    assert "(3 workers, CPU level " in result.stderr
    assert leftovers(scratch, ["in.y4m", "out.y4m", "ref.y4m"]) == []


def runs_a_range(process):
    try:
        return process.name() == "noctavel" and "--frames" in process.cmdline()
    except psutil.NoSuchProcess:
        return False


def test_killed_worker_range_runs_elsewhere(cluster, scratch):
    source, output, reference = (os.path.join(scratch, n) for n in ("in.y4m", "out.y4m", "ref.y4m"))
    write_y4m(source, 64, 48, 100, seed=7)
    run_tool([source, reference])

    with cluster.extra_worker("victim") as worker:
        batch = subprocess.Popen([batch_command()] + batch_args(cluster, "--chunk-frames", "10", *ONE_THREAD, source,
                                                               output),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            # Kill the worker while its tool runs a range: the range is lost with it.
            victim = psutil.Process(worker.pid)
            deadline = time.monotonic() + 60
            tool = None
            while tool is None and time.monotonic() < deadline:
                tool = next((p for p in victim.children(recursive=True) if runs_a_range(p)), None)
                time.sleep(0.02)
            assert tool is not None, "the worker never ran a range"
            victim.send_signal(signal.SIGKILL)
            worker.wait(timeout=10)
            # Its tool goes with it rather than writing on into the job's parts.
            tool.wait(timeout=10)
            out, err = batch.communicate(timeout=120)
        finally:
            stop_group(batch)
    assert batch.returncode == 0, err
    assert read(output) == read(reference)
    assert "noctavel-batch: 100 frames in " in err
    assert leftovers(scratch, ["in.y4m", "out.y4m", "ref.y4m"]) == []


def test_archive_of_several_clips(cluster, scratch):
    """Y4M clips of two layouts and a Matroska clip with audio, at once: the
    Y4M outputs equal one-machine runs byte for byte; the Matroska output's
    frames decode to those of a one-machine run, with the same timestamps, and
    its audio is the source's whole audio, packet for packet, as a one-machine
    run copies it."""
    clips = os.path.join(scratch, "clips")
    out_dir = os.path.join(scratch, "out")
    os.mkdir(clips)
    os.mkdir(out_dir)
    a, b, c = (os.path.join(clips, n) for n in ("a.y4m", "b.y4m", "c.mkv"))
    write_y4m(a, 64, 48, 50, seed=1)
    write_y4m(b, 80, 64, 21, seed=2, colour="422", interlace="p")
    write_y4m(os.path.join(scratch, "c.y4m"), 48, 32, 60, seed=3)
    # 60 frames at 30000/1001 are 2.002 s; FLAC frames of 4608 samples do
    # not line up with the video frames or the ranges.
    ffmpeg(["-i", os.path.join(scratch, "c.y4m"), "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000",
            "-t", "2.002", "-map", "0:v", "-map", "1:a", "-c:v", "ffv1", "-c:a", "flac", c])

    result = run_batch(batch_args(cluster, "--chunk-frames", "25", *ONE_THREAD, "--nct-y", "12",
                                  "--out-dir", out_dir, a, b, c))
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(out_dir)) == ["a.y4m", "b.y4m", "c.mkv"]
    assert "noctavel-batch: 131 frames in " in result.stderr
    for source in (a, b):
        reference = os.path.join(scratch, "ref-" + os.path.basename(source))
        run_tool(["--nct-y", "12", source, reference])
        assert read(os.path.join(out_dir, os.path.basename(source))) == read(reference), source

    output, reference = os.path.join(out_dir, "c.mkv"), os.path.join(scratch, "ref-c.mkv")
    run_tool(["--nct-y", "12", c, reference])
    frames = decoded_md5(output, "v")
    assert len(frames) == 60
    assert frames == decoded_md5(reference, "v")
    audio = decoded_md5(output, "a")
    assert audio == decoded_md5(reference, "a")
    assert audio == decoded_md5(c, "a")
    assert sorted(os.listdir(clips)) == ["a.y4m", "b.y4m", "c.mkv"]


def test_lossy_container_is_encoded_once_at_the_join(cluster, scratch):
    source, output = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "out.mp4")
    write_y4m(source, 64, 48, 30, seed=9)
    # Without --threads: each range takes the worker's share of the cores.
    result = run_batch(batch_args(cluster, "--chunk-frames", "16", source, output))
    assert result.returncode == 0, result.stderr
    assert len(decoded_md5(output, "v")) == 30
    assert leftovers(scratch, ["in.y4m", "out.mp4"]) == []


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def test_failed_range_fails_the_job_and_leaves_no_output(cluster, scratch):
    """A range whose tool fails (here: an install whose tool fails on the range
    from frame 40) fails the job with the tool's error and the range; the
    earlier output stays as it was and no part or temporary file is left."""
    source, output = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "out.y4m")
    write_y4m(source, 64, 48, 80, seed=11)
    with open(output, "w") as f:
        f.write("an earlier result")
    failing = write_script(os.path.join(scratch, "noctavel-failing"), f"""#!/bin/sh
for a in "$@"; do
  if [ "$a" = "40:60" ]; then echo "noctavel: error: cannot read the frames of this range" >&2; exit 1; fi
done
exec {noctavel_binary()} "$@"
""")
    result = run_batch(["--scheduler-file", cluster.scheduler_file, "--noctavel", failing, "--chunk-frames", "20",
                        *ONE_THREAD, source, output])
    assert result.returncode == 1, result.stderr
    error = result.stderr.strip().splitlines()[-1]
    assert error.startswith("noctavel-batch: error: ")
    assert "frames 40:60" in error and "cannot read the frames of this range" in error, error
    assert read(output) == b"an earlier result"
    assert leftovers(scratch, ["in.y4m", "out.y4m", "noctavel-failing"]) == []


def test_terminated_job_stops_its_ranges_and_leaves_nothing(cluster, scratch):
    """SIGTERM (kill, a batch system's time limit) once the first part is
    written: the job ends at once with no output, and neither a part nor a
    worker's tool is left behind."""
    source, output = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "out.y4m")
    write_y4m(source, 64, 48, 100, seed=19)
    batch = subprocess.Popen([batch_command()] + batch_args(cluster, "--chunk-frames", "5", *ONE_THREAD, source, output),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not any(
                name.endswith(".y4m") for d in os.listdir(scratch) if ".parts-" in d
                for name in os.listdir(os.path.join(scratch, d))):
            time.sleep(0.02)
        batch.send_signal(signal.SIGTERM)
        out, err = batch.communicate(timeout=60)
    finally:
        stop_group(batch)
    assert batch.returncode == 130, err
    assert err.strip().splitlines()[-1] == "noctavel-batch: error: interrupted"
    assert leftovers(scratch, ["in.y4m"]) == []
    workers = [psutil.Process(p.pid) for p in cluster.workers.values()]
    assert [c for w in workers for c in w.children(recursive=True) if runs_a_range(c)] == []


def test_different_fingerprints_are_refused(cluster, scratch):
    """One worker's install runs the SSE kernels whatever level it is asked
    for, as a differently built binary might: set through that worker's own
    `noctavel.binary`, the way a cluster whose installs differ is configured."""
    top = int(run_tool(["--fingerprint"]).stdout.split()[2].split("=")[1])  # max-level=M
    if top == 1:
        pytest.skip("this processor runs a single level")
    forced = write_script(os.path.join(scratch, "noctavel-sse"), f"""#!/bin/bash
args=(--cpu-level 1)
while [ $# -gt 0 ]; do
  if [ "$1" = --cpu-level ]; then shift 2; else args+=("$1"); shift; fi
done
exec {noctavel_binary()} "${{args[@]}}"
""")
    source, output = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "out.y4m")
    write_y4m(source, 64, 48, 30, seed=13)
    with cluster.extra_worker("forced", {"DASK_NOCTAVEL__BINARY": forced}):
        refused = run_batch(batch_args(cluster, "--chunk-frames", "10", *ONE_THREAD, source, output))
        assert refused.returncode == 1, refused.stderr
        assert f"compute different bytes at CPU level {top}" in refused.stderr
        lines = refused.stderr.splitlines()
        honest = [line for line in lines if f"at level {top}:" in line]
        assert len(honest) == 1 and all(f"({w})" in honest[0] for w in ("w1", "w2", "w3")), refused.stderr
        assert "(forced)" not in honest[0]
        assert any("at level 1:" in line and "(forced)" in line and "(w1)" not in line for line in lines), refused.stderr
        assert "--allow-mixed" in refused.stderr
        assert leftovers(scratch, ["in.y4m", "noctavel-sse"]) == []

        mixed = run_batch(batch_args(cluster, "--chunk-frames", "10", *ONE_THREAD, "--allow-mixed", source, output))
        assert mixed.returncode == 0, mixed.stderr
        assert "note: the workers compute different bytes" in mixed.stderr
        assert "noctavel-batch: 30 frames in " in mixed.stderr


def test_worker_that_joins_later_is_checked_by_its_first_range(cluster, scratch):
    """A worker the client did not compare (it joined after) checks its own
    fingerprint before its first range: another fingerprint fails the range."""
    from distributed import Client

    from noctavel_batch import worker_side

    source = os.path.join(scratch, "in.y4m")
    write_y4m(source, 32, 16, 3, seed=23)
    level, _, good = (field.split("=")[1] for field in run_tool(["--fingerprint"]).stdout.split()[1:])
    clip = {"input": source, "part_dir": scratch, "part_ext": "y4m"}
    with Client(cluster.address) as client:
        for fingerprint, error in (("0" * 16, "computes other bytes at CPU level"), (good, None)):
            job = {"binary": noctavel_binary(), "options": ONE_THREAD, "threads_given": True, "level": int(level),
                   "hash": fingerprint, "checked_workers": set(), "allow_mixed": False,
                   "cancel_event": "noctavel-batch-test-never-set"}
            future = client.submit(worker_side.run_range, clip, 0, None, job=job, pure=False)
            if error:
                with pytest.raises(RuntimeError, match=error):
                    future.result(timeout=60)
            else:
                assert future.result(timeout=60)["frames"] == 3


def test_local_cluster(scratch):
    source, output, reference = (os.path.join(scratch, n) for n in ("in.y4m", "out.y4m", "ref.y4m"))
    write_y4m(source, 64, 48, 20, seed=17)
    run_tool([source, reference])
    result = run_batch(["--local", "2", "--noctavel", noctavel_binary(), "--chunk-frames", "10", source, output])
    assert result.returncode == 0, result.stderr
    assert read(output) == read(reference)
    assert "(2 workers, " in result.stderr


@pytest.mark.parametrize("args,message", [
    (["IN"], "give INPUT and OUTPUT"),
    (["IN", "IN"], "is the input file"),
    (["-", "OUT"], "standard input and output cannot be shared"),
    (["--frames", "0:10", "IN", "OUT"], "--frames: the batch tool sets each range's frames"),
])
def test_usage_errors(cluster, scratch, args, message):
    source = os.path.join(scratch, "in.y4m")
    write_y4m(source, 16, 16, 2, seed=0)
    args = [a.replace("IN", source).replace("OUT", os.path.join(scratch, "out.y4m")).replace("DIR", scratch)
            for a in args]
    result = run_batch(batch_args(cluster, *args))
    assert result.returncode == 2, result.stderr
    assert message in result.stderr
    assert result.stderr.count("\n") == 1, result.stderr
    assert leftovers(scratch, ["in.y4m"]) == []
