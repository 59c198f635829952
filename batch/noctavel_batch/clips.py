"""Clips: their formats as the noctavel tool sees them, their frame counts,
and the parts their ranges are written to.

Formats follow the tool: ".y4m" is Y4M, ".ycraw" the raw YC stream (frame size
from --size), anything else a container that FFmpeg reads or writes.
"""

import json
import os
import re
import subprocess

Y4M, YCRAW, CONTAINER = "y4m", "ycraw", "container"
Y4M_FRAME_HEADER = b"FRAME"
Y4M_COLOUR = re.compile(rb"(420|422|444)(?:p(\d+)|jpeg|mpeg2|paldv)?")
YC_BYTES_PER_PIXEL = 6  # Y, Cb, Cr as little-endian int16


class ClipError(Exception):
    """A clip that cannot be run; the message names the file and the cause."""


def kind_of(path):
    ext = os.path.splitext(path)[1].lower()
    return {".y4m": Y4M, ".ycraw": YCRAW}.get(ext, CONTAINER)


def part_extension(output):
    """Parts are lossless and join without re-encoding: Y4M for a Y4M output,
    the raw YC stream for a raw one, FFV1 in Matroska for any container."""
    return {Y4M: "y4m", YCRAW: "ycraw", CONTAINER: "mkv"}[kind_of(output)]


def _y4m_frame_bytes(header, path):
    tags = header.split()
    if not tags or tags[0] != b"YUV4MPEG2":
        raise ClipError(f"'{path}' is not a Y4M file")
    width = height = None
    colour = b"420"
    for tag in tags[1:]:
        if tag[:1] == b"W":
            width = int(tag[1:])
        elif tag[:1] == b"H":
            height = int(tag[1:])
        elif tag[:1] == b"C":
            colour = tag[1:]
    if not width or not height:
        raise ClipError(f"'{path}': the Y4M header has no frame size")
    # 420, 420jpeg, 420mpeg2, 420paldv, 422, 444: 8 bits; 420p10, 422p10, ...: two bytes a sample.
    match = Y4M_COLOUR.fullmatch(colour)
    if not match:
        raise ClipError(f"'{path}': Y4M colour space C{colour.decode(errors='replace')} is not one the tool reads")
    cw = width if match[1] == b"444" else (width + 1) // 2
    ch = (height + 1) // 2 if match[1] == b"420" else height
    sample = 2 if match[2] and int(match[2]) > 8 else 1
    return (width * height + 2 * cw * ch) * sample


def count_y4m_frames(path):
    """Frames of a Y4M file. Frame headers are almost always a bare "FRAME\\n":
    then the count follows from the file's size; frames whose headers carry
    parameters are counted one by one."""
    with open(path, "rb") as f:
        header = f.readline(4096)
        if not header.endswith(b"\n"):
            raise ClipError(f"'{path}' is not a Y4M file")
        frame_bytes = _y4m_frame_bytes(header, path)
        size = os.fstat(f.fileno()).st_size
        body = size - len(header)
        plain = len(Y4M_FRAME_HEADER) + 1 + frame_bytes
        if body % plain == 0:
            return body // plain
        frames, offset = 0, len(header)
        while offset < size:
            f.seek(offset)
            line = f.readline(4096)
            if not line.startswith(Y4M_FRAME_HEADER) or not line.endswith(b"\n"):
                raise ClipError(f"'{path}': frame {frames} has no FRAME header")
            offset += len(line) + frame_bytes
            if offset > size:
                raise ClipError(f"'{path}': frame {frames} is cut short")
            frames += 1
        return frames


def count_ycraw_frames(path, size_option):
    try:
        width, height = (int(v) for v in size_option.lower().split("x"))
    except (AttributeError, ValueError):
        raise ClipError(f"'{path}' is a raw YC stream: give its frame size with --size WxH") from None
    frame = width * height * YC_BYTES_PER_PIXEL
    size = os.path.getsize(path)
    if frame <= 0 or size % frame:
        raise ClipError(f"'{path}': {size} bytes is not a whole number of {width}x{height} frames")
    return size // frame


def probe_container(path):
    """Frame count (packets of the first video stream that is not a cover
    picture: demuxed, not decoded) and whether the file has audio."""
    command = ["ffprobe", "-v", "error", "-count_packets", "-show_entries",
               "stream=index,codec_type,nb_read_packets:stream_disposition=attached_pic", "-of", "json", path]
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    except FileNotFoundError:
        raise ClipError("ffprobe (Debian's ffmpeg package) is needed to read containers") from None
    if result.returncode != 0:
        message = result.stderr.strip().splitlines()[-1:] or ["ffprobe failed"]
        raise ClipError(f"cannot read '{path}': {message[0]}")
    streams = json.loads(result.stdout).get("streams", [])
    video = [s for s in streams if s.get("codec_type") == "video"
             and not s.get("disposition", {}).get("attached_pic")]
    if not video:
        raise ClipError(f"no video stream in '{path}'")
    return int(video[0].get("nb_read_packets", 0)), sum(1 for s in streams if s.get("codec_type") == "audio")


def probe(path, size_option=None):
    """The clip's frame count, as close as the format allows, and its audio
    streams. Only the balance of the ranges and the progress bar depend on the
    count: the last range is left open, so the tool runs to the clip's end."""
    if not os.path.isfile(path):
        raise ClipError(f"cannot read '{path}': not a file")
    if size_option is not None or kind_of(path) == YCRAW:
        return count_ycraw_frames(path, size_option), 0
    if kind_of(path) == Y4M:
        return count_y4m_frames(path), 0
    return probe_container(path)


def cut_ranges(frames, chunk):
    """Consecutive ranges of `chunk` frames covering 0 .. frames - 1, the last
    one open (None) so that it runs to the clip's end whatever was counted."""
    if chunk < 1:
        raise ValueError("chunk must be at least one frame")
    starts = list(range(0, max(frames, 1), chunk))
    return [(a, b) for a, b in zip(starts, starts[1:] + [None])]
