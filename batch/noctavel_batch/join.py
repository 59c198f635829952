"""Joining the parts of a clip, in order, into its output.

The output is written under a temporary name beside its target and renamed
over it only when complete, as the tool does: a failed join leaves nothing.
"""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile

from noctavel_batch import clips

COPY_BUFFER = 8 << 20


class JoinError(Exception):
    pass


@contextlib.contextmanager
def _output_file(output, suffix=""):
    """A temporary path beside `output`, renamed over it when the block ends
    without an exception and removed otherwise."""
    directory, base = os.path.split(os.path.abspath(output))
    fd, temp = tempfile.mkstemp(prefix=f".{base}.noctavel-batch-", suffix=suffix, dir=directory)
    os.close(fd)
    try:
        yield temp
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, output)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temp)
        raise


def _append(source, start, out):
    """Appends `source` from byte `start` to the end of `out`. The kernel copies
    (copy_file_range): on NFS 4.2 the server copies without the data crossing
    the network, XFS and Btrfs share the blocks; elsewhere, a plain copy."""
    out.flush()
    with open(source, "rb") as f:
        remaining = os.fstat(f.fileno()).st_size - start
        offset = start
        try:
            while remaining > 0:
                copied = os.copy_file_range(f.fileno(), out.fileno(), remaining, offset)
                if copied == 0:
                    break
                offset += copied
                remaining -= copied
        except (AttributeError, OSError):
            pass
        if remaining > 0:
            f.seek(offset)
            out.seek(0, os.SEEK_END)
            shutil.copyfileobj(f, out, COPY_BUFFER)


def join_y4m(parts, output):
    """Every part has the same header line, which a whole run writes once: the
    output is the first part's header followed by every part's frames."""
    with _output_file(output) as temp, open(temp, "wb") as out:
        header = None
        for part in parts:
            with open(part, "rb") as f:
                line = f.readline(4096)
            if header is None:
                header = line
                out.write(header)
            elif line != header:
                raise JoinError(f"part '{part}' has another Y4M header than the first part")
            _append(part, len(line), out)


def join_ycraw(parts, output):
    with _output_file(output) as temp, open(temp, "wb") as out:
        for part in parts:
            _append(part, 0, out)


def _ffmpeg(args, what):
    command = ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"] + args
    try:
        result = subprocess.run(command, capture_output=True, text=True)
    except FileNotFoundError:
        raise JoinError("ffmpeg (Debian's ffmpeg package) is needed to join containers") from None
    if result.returncode != 0:
        lines = result.stderr.strip().splitlines()
        raise JoinError(f"{what}: {lines[-1] if lines else 'ffmpeg failed'}")


def _concat_list_entry(path):
    # The concat demuxer's quoting: inside single quotes, a quote is '\''.
    return "file '" + os.path.abspath(path).replace("'", "'\\''") + "'\n"


def _video_encoder(output, part):
    """The tool's choices for a container output (tools/ffmpeg_io.cpp): the
    FFV1 of the parts as they are in Matroska, else H.264 at CRF 18 in MP4,
    MPEG-2 in MPEG program streams and the container's default codec
    otherwise, interlaced coding for interlaced video."""
    ext = os.path.splitext(output)[1].lower()
    if ext == ".mkv":
        return ["-c:v", "copy"]
    codec = {".mp4": ["-c:v", "libx264", "-crf", "18"],
             ".mpg": ["-c:v", "mpeg2video"], ".mpeg": ["-c:v", "mpeg2video"], ".vob": ["-c:v", "mpeg2video"]}.get(ext, [])
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=field_order",
                            "-of", "json", part], capture_output=True, text=True)
    streams = json.loads(probe.stdout or "{}").get("streams", [{}]) if probe.returncode == 0 else [{}]
    order = streams[0].get("field_order", "progressive") if streams else "progressive"
    if order in ("tt", "tb"):
        codec += ["-flags", "+ildct+ilme", "-top", "1"]
    elif order in ("bb", "bt"):
        codec += ["-flags", "+ildct+ilme", "-top", "0"]
    return codec


def audio_streams_for(source, count, output, scratch):
    """Indices (among the source's `count` audio streams) that the output's
    container can hold, tried with one packet each; the others are left out,
    with a note, as the tool leaves them out."""
    kept, notes = [], []
    ext = os.path.splitext(output)[1]
    for i in range(count):
        trial = os.path.join(scratch, f"audio-trial-{i}{ext}")
        try:
            _ffmpeg(["-i", source, "-map", f"0:a:{i}", "-c", "copy", "-frames:a", "1", trial], "trial")
            kept.append(i)
        except JoinError:
            notes.append(f"audio stream {i} of '{source}' cannot be stored in '{output}'; left out")
        finally:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(trial)
    return kept, notes


def join_container(parts, output, source, audio, scratch):
    """FFV1 parts through FFmpeg's concat demuxer (each part's timestamps
    follow the previous part's end), with the source's audio streams `audio`
    copied whole, as a whole run of the tool copies them."""
    listing = os.path.join(scratch, "parts.txt")
    with open(listing, "w") as f:
        f.writelines(_concat_list_entry(p) for p in parts)
    inputs = ["-f", "concat", "-safe", "0", "-i", listing]
    maps = ["-map", "0:v:0"]
    if audio:
        inputs += ["-i", source]
        for i in audio:
            maps += ["-map", f"1:a:{i}"]
    ext = os.path.splitext(output)[1]
    with _output_file(output, suffix=ext) as temp:
        _ffmpeg(inputs + maps + _video_encoder(output, parts[0]) + ["-c:a", "copy", temp], f"cannot join into '{output}'")


def join(kind, parts, output, source=None, audio=(), scratch=None):
    if not parts:
        raise JoinError(f"no part to join into '{output}'")
    if kind == clips.Y4M:
        join_y4m(parts, output)
    elif kind == clips.YCRAW:
        join_ycraw(parts, output)
    else:
        join_container(parts, output, source, audio, scratch)
