"""The batch tool's pieces without a cluster: the tool's own ranges joined,
clip probing, the split of noctavel's options, and the join's refusals."""

import os

import pytest

from conftest import leftovers, run_tool, write_y4m
from noctavel_batch import clips, join, tool_options


def read(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("cuts,options", [
    # Ranges of one frame at both ends, an empty one, ranges shorter than the
    # context (radius 4 and the dot filter's extra frame), a range past the
    # clip's end and the open range after it.
    ([0, 1, 6, 6, 17, 29, 30, 45], ["--frame", "4", "--dot-interference"]),
])
def test_tool_ranges_join_into_a_whole_run(scratch, cuts, options):
    """The foundation: consecutive --frames ranges of the tool, joined as the
    batch tool joins them, are the bytes of one whole run."""
    source, whole = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "whole.y4m")
    write_y4m(source, 40, 24, 30, seed=len(cuts))
    run_tool(options + [source, whole])
    parts = []
    for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
        parts.append(os.path.join(scratch, f"part{i}.y4m"))
        run_tool(options + ["--frames", f"{a}:{b}", source, parts[-1]])
    # The open range from the last cut, as the batch tool's last range.
    parts.append(os.path.join(scratch, "last.y4m"))
    run_tool(options + ["--frames", f"{cuts[-1]}:", source, parts[-1]])
    joined = os.path.join(scratch, "joined.y4m")
    join.join(clips.Y4M, parts, joined)
    assert read(joined) == read(whole)


def test_raw_yc_ranges_join_into_a_whole_run(scratch):
    source, whole = os.path.join(scratch, "in.y4m"), os.path.join(scratch, "whole.ycraw")
    write_y4m(source, 40, 24, 12, seed=3)
    run_tool([source, whole])
    parts = [os.path.join(scratch, "a.ycraw"), os.path.join(scratch, "b.ycraw")]
    run_tool(["--frames", ":5", source, parts[0]])
    run_tool(["--frames", "5:", source, parts[1]])
    joined = os.path.join(scratch, "joined.ycraw")
    join.join(clips.YCRAW, parts, joined)
    assert read(joined) == read(whole)


@pytest.mark.parametrize("colour,width,height,bytes_per_frame", [
    ("420jpeg", 64, 48, 64 * 48 * 3 // 2),
    ("420mpeg2", 15, 9, 15 * 9 + 2 * 8 * 5),   # odd sizes round the chroma up
    ("420paldv", 16, 16, 384),
    ("422", 15, 4, 15 * 4 + 2 * 8 * 4),
    ("444", 8, 8, 3 * 64),
    ("420p10", 16, 16, 2 * 384),
])
def test_y4m_frames_counted(scratch, colour, width, height, bytes_per_frame):
    path = os.path.join(scratch, "c.y4m")
    with open(path, "wb") as f:
        f.write(f"YUV4MPEG2 W{width} H{height} F25:1 C{colour}\n".encode())
        for _ in range(7):
            f.write(b"FRAME\n" + bytes(bytes_per_frame))
    assert clips.probe(path) == (7, 0)
    # Frame headers with parameters: counted one by one.
    with open(path, "ab") as f:
        f.write(b"FRAME Ixyz\n" + bytes(bytes_per_frame))
    assert clips.probe(path) == (8, 0)
    with open(path, "ab") as f:
        f.write(b"FRAME\n" + bytes(bytes_per_frame - 1))
    with pytest.raises(clips.ClipError, match="frame 8 is cut short"):
        clips.probe(path)


def test_other_clips_probed(scratch):
    raw = os.path.join(scratch, "c.ycraw")
    with open(raw, "wb") as f:
        f.write(bytes(5 * 6 * 4 * 6))  # five frames of 6x4 pixels, 6 bytes each
    assert clips.probe(raw, "6x4") == (5, 0)
    with pytest.raises(clips.ClipError, match="not a whole number of 7x4 frames"):
        clips.probe(raw, "7x4")
    with pytest.raises(clips.ClipError, match="--size WxH"):
        clips.probe(raw)
    with pytest.raises(clips.ClipError, match="not a file"):
        clips.probe(os.path.join(scratch, "nosuch.mkv"))
    text = os.path.join(scratch, "notes.mkv")
    with open(text, "w") as f:
        f.write("no video here\n")
    with pytest.raises(clips.ClipError, match="cannot read '.*notes.mkv'"):
        clips.probe(text)


@pytest.mark.parametrize("frames,chunk,ranges", [
    (10, 4, [(0, 4), (4, 8), (8, None)]),
    (8, 4, [(0, 4), (4, None)]),
    (3, 10, [(0, None)]),
    (0, 10, [(0, None)]),   # a clip counted empty still runs once, to its real end
    (3, 1, [(0, 1), (1, 2), (2, None)]),
])
def test_ranges_cut(frames, chunk, ranges):
    assert clips.cut_ranges(frames, chunk) == ranges


@pytest.fixture(scope="module")
def arity():
    return tool_options.parse_list(run_tool(["--list-options"]).stdout)


@pytest.mark.parametrize("tokens,options,positionals", [
    (["--nct-y", "10", "--anime", "a.mkv", "b.mkv"], ["--nct-y", "10", "--anime"], ["a.mkv", "b.mkv"]),
    (["--gain-y", "-10", "--hue=5", "a", "b", "c"], ["--gain-y", "-10", "--hue=5"], ["a", "b", "c"]),
    (["--ringing", "--threads", "2", "--", "-odd name"], ["--ringing", "--threads", "2"], ["-odd name"]),
    (["--size", "64x48", "in.ycraw", "out.y4m"], ["--size", "64x48"], ["in.ycraw", "out.y4m"]),
])
def test_noctavel_options_split_by_the_tools_list(arity, tokens, options, positionals):
    assert tool_options.split(tokens, arity) == (options, positionals)


@pytest.mark.parametrize("tokens,message", [
    (["--frames", "0:5", "a", "b"], "--frames: the batch tool sets"),
    (["--fingerprint"], "--fingerprint: the batch tool compares"),
    (["--demo", "a"], "--demo is not a clip"),
    (["--nosuch", "a"], "unknown option --nosuch"),
    (["a", "--threads"], "--threads needs a value"),
])
def test_noctavel_options_refused(arity, tokens, message):
    with pytest.raises(tool_options.OptionError, match=message):
        tool_options.split(tokens, arity)


def test_arity_read_from_the_tool(arity):
    # Track bars and real settings take a value, check boxes do not; every name the tool lists is known.
    assert arity["--nct-y"] and arity["--threads"] and arity["--size"] and arity["--cpu-level"]
    assert arity["--strength"] and arity["--noise"]
    assert not arity["--anime"] and not arity["--quiet"] and not arity["-q"] and not arity["--demo"]
    assert not arity["--adaptive"] and not arity["--help"]


def test_y4m_parts_of_other_clips_refused(scratch):
    a, b = os.path.join(scratch, "a.y4m"), os.path.join(scratch, "b.y4m")
    write_y4m(a, 16, 16, 2, seed=1)
    write_y4m(b, 16, 32, 2, seed=2)
    out = os.path.join(scratch, "out.y4m")
    with open(out, "w") as f:
        f.write("kept")
    with pytest.raises(join.JoinError, match="another Y4M header"):
        join.join(clips.Y4M, [a, b], out)
    assert read(out) == b"kept"
    assert leftovers(scratch, ["a.y4m", "b.y4m", "out.y4m"]) == []
