"""One job: clips cut into ranges, one task per range, parts joined per clip.

Ranges of all clips are submitted at once, clips in order, so the cluster
stays busy across an archive; a clip is joined as soon as its last range is
done. A worker that dies takes its running tasks with it and the scheduler
runs them elsewhere (Dask's allowed failures). A range that fails fails the
job: the other ranges are stopped, every part is removed and no output of an
unfinished clip is left; outputs of clips already joined stay, complete.
"""

import contextlib
import os
import shutil
import sys
import tempfile
import time
import uuid
from dataclasses import dataclass, field

from distributed import Event, as_completed, wait
from tqdm import tqdm

from noctavel_batch import clips, join, levels, worker_side

CANCEL_WAIT_SECONDS = 60


class JobError(Exception):
    pass


@dataclass
class Clip:
    input: str
    output: str
    frames: int  # counted before the run; the ranges' own counts are the truth
    audio: int = 0  # audio streams of a container input
    part_dir: str = ""
    ranges: list = field(default_factory=list)
    results: dict = field(default_factory=dict)  # range index -> worker_side.run_range's result
    joined: bool = False

    @property
    def kind(self):
        return clips.kind_of(self.output)


@dataclass
class Settings:
    options: list  # noctavel options given to every range
    binary: str = "noctavel"
    chunk: int = 1000
    level: int = None  # None: the highest every worker runs
    allow_mixed: bool = False


@dataclass
class Summary:
    frames: int = 0
    seconds: float = 0
    workers: int = 0
    level: int = 0
    phases: dict = field(default_factory=dict)  # name -> seconds

    def line(self):
        fps = self.frames / self.seconds if self.seconds > 0 else 0.0
        phases = ", ".join(f"{name} {s:.2f} s" for name, s in self.phases.items())
        return (f"noctavel-batch: {self.frames} frames in {self.seconds:.2f} s, {fps:.1f} frames/s "
                f"({self.workers} worker{'s' if self.workers != 1 else ''}, CPU level {self.level}; {phases})")


def _remove_tree(path):
    # A tool stopped a moment ago may still be closing its temporary file.
    for _ in range(10):
        try:
            shutil.rmtree(path)
            return
        except FileNotFoundError:
            return
        except OSError:
            time.sleep(0.2)
    shutil.rmtree(path, ignore_errors=True)


def _join_clip(clip, notes):
    done = [clip.results[i] for i in range(len(clip.ranges))]
    parts = [r["part"] for r in done if r["frames"] > 0] or [done[0]["part"]]
    audio = []
    if clip.kind == clips.CONTAINER and clip.audio:
        audio, left_out = join.audio_streams_for(clip.input, clip.audio, clip.output, clip.part_dir)
        notes.extend(left_out)
    join.join(clip.kind, parts, clip.output, source=clip.input, audio=audio, scratch=clip.part_dir)
    clip.joined = True
    _remove_tree(clip.part_dir)


def _stop(client, futures, event):
    """Stops every range and returns when no tool of the job runs. Once the
    event is set no range starts its tool, so only ranges that the scheduler
    has on a worker by then can have one: they see the event within a poll,
    kill their tool and end, and are waited for. The others are cancelled
    (a cancelled range may still run on its worker; the scheduler only
    forgets it)."""
    event.set()
    on_workers = {k for ks in client.processing().values() for k in ks}
    running = [f for f in futures if f.key in on_workers]
    client.cancel([f for f in futures if f.key not in on_workers])
    wait(running, timeout=CANCEL_WAIT_SECONDS)


def run(client, clip_list, settings, progress=True, started=None, phases=None):
    """Runs the clips on the client's cluster. Returns the Summary, its time
    counted from `started` (time.monotonic(); default now) with `phases`
    before this one's; raises JobError (levels.LevelError before anything
    runs) on failure."""
    start = time.monotonic() if started is None else started
    summary = Summary(phases=dict(phases or {}))
    pinning = time.monotonic()
    pin = levels.pin_level(client, settings.binary, settings.level, settings.allow_mixed)
    summary.phases["fingerprints"] = time.monotonic() - pinning
    summary.workers, summary.level = len(pin.workers), pin.level
    notes = list(pin.notes)
    for note in notes:
        print(f"noctavel-batch: note: {note}", file=sys.stderr)

    token = uuid.uuid4().hex[:12]
    event = Event(f"noctavel-batch-cancel-{token}", client=client)
    job = {
        "binary": settings.binary,
        "options": settings.options,
        "threads_given": any(o == "--threads" or o.startswith("--threads=") for o in settings.options),
        "level": pin.level,
        "hash": pin.hash,
        "checked_workers": set(pin.workers),
        "allow_mixed": settings.allow_mixed,
        "cancel_event": event.name,
    }
    futures, where = [], {}
    failure = None
    ranges_start = time.monotonic()
    join_seconds = 0.0
    bar = tqdm(total=sum(c.frames for c in clip_list), unit="frame", file=sys.stderr, disable=None if progress else True,
               dynamic_ncols=True, leave=False)
    try:
        range_clips, starts, ends, keys = [], [], [], []
        for c, clip in enumerate(clip_list):
            directory, base = os.path.split(clip.output)
            # Beside the output: on the storage the workers share with us.
            clip.part_dir = tempfile.mkdtemp(prefix=f".{base}.parts-", dir=directory)
            # Workers may run as other users of the shared folder: the folder
            # gets the usual permissions rather than mkdtemp's owner-only ones.
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(clip.part_dir, 0o777 & ~mask)
            clip.ranges = clips.cut_ranges(clip.frames, settings.chunk)
            task_clip = {"input": clip.input, "part_dir": clip.part_dir, "part_ext": clips.part_extension(clip.output)}
            for i, (a, b) in enumerate(clip.ranges):
                range_clips.append(task_clip)
                starts.append(a)
                ends.append(b)
                keys.append(f"noctavel-range-{token}-{c}-{i}")
                where[keys[-1]] = (clip, i)
        # One graph for the whole job: submitting task by task costs the
        # client a few milliseconds each.
        futures = client.map(worker_side.run_range, range_clips, starts, ends, key=keys, pure=False, job=job)

        for future in as_completed(futures):
            if future.status != "finished":
                try:
                    future.result()
                except Exception as e:  # the task's own error, or a worker lost too often
                    clip, i = where[future.key]
                    a, b = clip.ranges[i]
                    message = str(e) if isinstance(e, RuntimeError) else f"{clip.input} frames {a}:{'' if b is None else b}: {type(e).__name__}: {e}"
                    failure = JobError(message)
                break
            result = future.result()
            clip, i = where[future.key]
            clip.results[i] = result
            summary.frames += result["frames"]
            bar.update(result["frames"])
            if len(clip.results) == len(clip.ranges):
                joining = time.monotonic()
                try:
                    _join_clip(clip, notes)
                except (join.JoinError, clips.ClipError, OSError) as e:
                    failure = JobError(str(e))
                    break
                join_seconds += time.monotonic() - joining
    except KeyboardInterrupt:
        failure = JobError("interrupted")
    finally:
        bar.close()
        if failure is not None or not all(c.joined for c in clip_list):
            with contextlib.suppress(Exception):
                _stop(client, futures, event)
            for clip in clip_list:
                if clip.part_dir and not clip.joined:
                    _remove_tree(clip.part_dir)
        # A clear event is forgotten by the scheduler, which may outlive many jobs.
        with contextlib.suppress(Exception):
            event.clear()
    if failure is not None:
        raise failure

    summary.seconds = time.monotonic() - start
    summary.phases["ranges"] = time.monotonic() - ranges_start - join_seconds
    summary.phases["joining"] = join_seconds
    for note in notes[len(pin.notes):]:
        print(f"noctavel-batch: note: {note}", file=sys.stderr)
    return summary
