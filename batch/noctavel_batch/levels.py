"""The CPU level a job runs at, and the check that every worker computes the
same bytes at it.

The filter's arithmetic goes through the processor's reciprocal estimate,
which differs between processor makers, and the kernels of different levels
group their additions differently: parts made by two machines join into one
clip's bytes only when both run the same level and their `noctavel
--fingerprint` at that level agree. The level is the highest that every
worker runs (their `max-level`), unless the user names one; which levels
exist is the tool's business, not ours.
"""

from collections import defaultdict
from dataclasses import dataclass

from noctavel_batch import worker_side


class LevelError(Exception):
    pass


@dataclass
class Pin:
    level: int
    hash: str  # the fingerprint at `level` shared by the workers (the first one's with --allow-mixed)
    workers: list  # addresses checked
    notes: list  # what --allow-mixed let through


def _names(client):
    info = client.scheduler_info()["workers"]
    return {addr: (f"{addr} ({w['name']})" if str(w.get("name", addr)) != addr else addr) for addr, w in info.items()}


def _errors(results, names):
    return [f"{names.get(addr, addr)}: {r['binary']}: {r['error']}" for addr, r in sorted(results.items()) if "error" in r]


def _ask(client, binary, level=None, workers=None):
    """Every (or each named) worker's fingerprint. A worker that leaves while
    it is asked is left out: it runs nothing of this job unless it comes back,
    and then its first range checks it."""
    args = (binary,) if level is None else (binary, level)
    answers = client.run(worker_side.fingerprint, *args, workers=workers, on_error="return")
    found = {addr: r for addr, r in answers.items() if isinstance(r, dict)}
    if not found:
        lost = "; ".join(f"{addr}: {r!r}" for addr, r in sorted(answers.items()))
        raise LevelError(f"no worker answered for its fingerprint ({lost or 'no worker'})")
    return found


def pin_level(client, binary, wanted=None, allow_mixed=False):
    """Asks every worker for its fingerprint and returns the Pin. Raises
    LevelError naming the workers that cannot run the level or whose
    fingerprints differ (the latter unless `allow_mixed`)."""
    names = _names(client)
    if wanted is None:
        # Each worker at its own highest level: where that is the job's level
        # (every worker, on a cluster of one kind of machine) the answer is
        # already the one at the job's level.
        found = _ask(client, binary)
        errors = _errors(found, names)
        if errors:
            raise LevelError("cannot read the workers' fingerprints:\n  " + "\n  ".join(errors))
        level = min(r["max_level"] for r in found.values())
        above = [a for a, r in found.items() if r["level"] != level]
    else:
        level, found, above = wanted, {}, sorted(client.scheduler_info()["workers"])
    if above:
        found = {a: r for a, r in found.items() if a not in above}
        found.update(_ask(client, binary, level, workers=above))
    errors = _errors(found, names)
    if errors:
        raise LevelError(f"workers that cannot run CPU level {level}:\n  " + "\n  ".join(errors))

    groups = defaultdict(list)
    for addr, r in sorted(found.items()):
        groups[(r["level"], r["hash"])].append(addr)
    ordered = sorted(groups.items(), key=lambda g: (-len(g[1]), g[1][0]))
    lines = [f"fingerprint {h} at level {lv}: " + ", ".join(names.get(a, a) for a in addrs)
             for (lv, h), addrs in ordered]
    notes = []
    if len(groups) > 1:
        message = (f"the workers compute different bytes at CPU level {level}, so their parts would not join into "
                   "one clip's bytes:\n  " + "\n  ".join(lines))
        if not allow_mixed:
            raise LevelError(message + "\n(--allow-mixed runs them anyway)")
        notes.append(message)
    (_, first_hash), _ = ordered[0]
    return Pin(level=level, hash=first_hash, workers=sorted(found), notes=notes)
