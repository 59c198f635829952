"""The noctavel-batch command line."""

import argparse
import logging
import os
import signal
import sys
import time

from noctavel_batch import clips, job, levels, tool_options, worker_side

USAGE = """\
noctavel-batch (--scheduler ADDRESS | --scheduler-file FILE | --local N) [options] [noctavel options] INPUT OUTPUT
noctavel-batch (--scheduler ADDRESS | --scheduler-file FILE | --local N) [options] [noctavel options] --out-dir DIR INPUT..."""

DESCRIPTION = """\
Runs the noctavel denoiser over a Dask cluster. Each clip is cut into ranges of
--chunk-frames frames; each range runs `noctavel --frames A:B` on a worker and
writes a lossless part beside the output; the parts are joined in order into
the output and removed. Inputs, outputs and the output's folder must be at the
same paths on every worker (a shared folder). Options other than those below
(--nct-y 10, --anime, --threads N, ...) are noctavel's own and go to every range.

Every worker's `noctavel --fingerprint` is compared at the CPU level the job
runs (the highest every worker runs, or --cpu-level): workers that compute
different bytes are refused unless --allow-mixed. A worker uses the binary
named by `noctavel.binary` in its own Dask configuration (for example
DASK_NOCTAVEL__BINARY=/opt/noctavel/bin/noctavel dask worker ...), else --noctavel."""

EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 1, 2, 130
WORKER_WAIT_SECONDS = 60


class UsageError(Exception):
    pass


def _parser():
    p = argparse.ArgumentParser(prog="noctavel-batch", usage=USAGE, description=DESCRIPTION, allow_abbrev=False,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="the Dask scheduler, tcp://HOST:PORT")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the Dask scheduler, from the file that `dask scheduler --scheduler-file FILE` wrote")
    where.add_argument("--local", metavar="N", type=int,
                       help="start a cluster of N worker processes on this machine for the job")
    p.add_argument("--chunk-frames", metavar="N", type=int, default=1000,
                   help="frames per range, one task each [default: 1000]")
    p.add_argument("--out-dir", metavar="DIR", help="run every INPUT into DIR, named after the input")
    p.add_argument("--out-ext", metavar="EXT",
                   help="with --out-dir: the outputs' extension [default: y4m for Y4M inputs, ycraw for raw YC, "
                        "mkv (lossless FFV1) otherwise]")
    p.add_argument("--cpu-level", metavar="L", type=int,
                   help="the CPU level every range runs [default: the highest every worker runs]")
    p.add_argument("--allow-mixed", action="store_true",
                   help="run on workers whose fingerprints differ (the joined output may then differ from a "
                        "one-machine run in the last bits)")
    p.add_argument("--noctavel", metavar="PATH", default="noctavel",
                   help="the noctavel binary on workers whose configuration names none [default: noctavel on "
                        "the worker's PATH]")
    p.add_argument("--wait-workers", metavar="SECONDS", type=float, default=WORKER_WAIT_SECONDS,
                   help=f"how long to wait for a first worker [default: {WORKER_WAIT_SECONDS:g}]")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    return p


def _absolute(path):
    if path == "-":
        raise UsageError("standard input and output cannot be shared with the workers: name files")
    return os.path.abspath(path)


def _archive_outputs(inputs, out_dir, out_ext):
    if not os.path.isdir(out_dir):
        raise UsageError(f"--out-dir '{out_dir}' is not a folder")
    outputs = {}
    for source in inputs:
        kind = clips.kind_of(source)
        ext = (out_ext or {clips.Y4M: "y4m", clips.YCRAW: "ycraw"}.get(kind, "mkv")).lstrip(".")
        output = os.path.join(_absolute(out_dir), os.path.splitext(os.path.basename(source))[0] + "." + ext)
        if output in outputs:
            raise UsageError(f"'{outputs[output]}' and '{source}' would both be written to '{output}'")
        outputs[output] = source
    return [(_absolute(source), output) for output, source in outputs.items()]


def _check_paths(pairs):
    for source, output in pairs:
        if not os.path.isfile(source):
            raise UsageError(f"cannot read '{source}': not a file")
        if os.path.exists(output) and os.path.samefile(source, output):
            raise UsageError(f"the output '{output}' is the input file")
        if os.path.isdir(output):
            raise UsageError(f"cannot write '{output}': it is a folder")
        if not os.path.isdir(os.path.dirname(output)):
            raise UsageError(f"cannot write '{output}': no such folder")


def _connect(args, stack):
    from distributed import Client, LocalCluster

    if args.local is not None:
        if args.local < 1:
            raise UsageError("--local needs at least one worker")
        cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True, dashboard_address=None,
                               silence_logs=logging.ERROR)
        stack.append(cluster)
        client = Client(cluster)
    elif args.scheduler:
        client = Client(args.scheduler, timeout=args.wait_workers)
    elif args.scheduler_file:
        client = Client(scheduler_file=args.scheduler_file, timeout=args.wait_workers)
    else:
        raise UsageError("give the cluster: --scheduler tcp://HOST:PORT, --scheduler-file FILE or --local N")
    stack.append(client)
    try:
        client.wait_for_workers(1, timeout=args.wait_workers)
    except Exception:
        raise job.JobError(f"no worker joined the scheduler within {args.wait_workers:g} s") from None
    return client


def _tool_arity(client, binary):
    first = sorted(client.scheduler_info()["workers"])[0]
    text = client.run(worker_side.tool_options, binary, workers=[first])[first]
    return tool_options.parse_list(text)


def run(argv):
    args, rest = _parser().parse_known_args(argv)
    if args.chunk_frames < 1:
        raise UsageError("--chunk-frames must be at least 1")
    if args.out_ext and not args.out_dir:
        raise UsageError("--out-ext goes with --out-dir")
    started = time.monotonic()
    stack = []
    try:
        client = _connect(args, stack)
        options, positionals = tool_options.split(rest, _tool_arity(client, args.noctavel))
        if args.out_dir:
            if not positionals:
                raise UsageError("--out-dir needs at least one INPUT")
            pairs = _archive_outputs(positionals, args.out_dir, args.out_ext)
        else:
            if len(positionals) != 2:
                raise UsageError("give INPUT and OUTPUT (or --out-dir DIR and the inputs)")
            pairs = [(_absolute(positionals[0]), _absolute(positionals[1]))]
        _check_paths(pairs)
        if args.local is not None and "--threads" not in options and not any(o.startswith("--threads=") for o in options):
            # The local workers share this machine's cores.
            cores = len(os.sched_getaffinity(0))
            options += ["--threads", str(max(1, cores // args.local))]

        probing = time.monotonic()
        size = tool_options.value_of(options, "--size")
        clip_list = []
        for source, output in pairs:
            frames, audio = clips.probe(source, size)
            clip_list.append(job.Clip(input=source, output=output, frames=frames, audio=audio))
        phases = {"probing": time.monotonic() - probing}

        settings = job.Settings(options=options, binary=args.noctavel, chunk=args.chunk_frames, level=args.cpu_level,
                                allow_mixed=args.allow_mixed)
        summary = job.run(client, clip_list, settings, progress=not args.quiet, started=started, phases=phases)
        if not args.quiet:
            print(summary.line(), file=sys.stderr)
        return 0
    finally:
        for thing in reversed(stack):
            thing.close()


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    # A termination request (kill, a batch system's time limit) stops the job
    # as Ctrl-C does: ranges stopped, parts removed, no output.
    signal.signal(signal.SIGTERM, _interrupt)
    try:
        return run(argv)
    except (UsageError, tool_options.OptionError) as e:
        print(f"noctavel-batch: error: {e} (see --help)", file=sys.stderr)
        return EXIT_USAGE
    except (job.JobError, levels.LevelError, clips.ClipError, OSError) as e:
        print(f"noctavel-batch: error: {e}", file=sys.stderr)
        return EXIT_INTERRUPTED if str(e) == "interrupted" else EXIT_FAILED
    except KeyboardInterrupt:
        print("noctavel-batch: error: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
