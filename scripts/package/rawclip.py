#!/usr/bin/env python3
"""Small clips for the package stage, and the Y4M wrapping that lets the tool
read the raw planar frames a GStreamer pipeline reads and writes.

  rawclip.py make FORMAT W H FRAMES OUT   a generated clip: FORMAT is ycraw
                                          (the filter's YC) or a planar format
                                          of wrap's names, raw frames
  rawclip.py wrap FORMAT W H INTERLACE IN.raw OUT.y4m
                                          raw planar frames -> Y4M (INTERLACE
                                          p, t or b)
  rawclip.py unwrap IN.y4m OUT.raw        Y4M -> its raw frames

Several commands may be given at once, separated by "+" (one interpreter
start for many small files).

Planar formats: i420, y42b, y444, and each with -10 (10-bit, two bytes
little-endian a sample). Rows are packed, which is also GStreamer's layout
when the width is a multiple of 8.
"""
import re
import struct
import sys

CHROMA = {"i420": ("420", 2, 2), "y42b": ("422", 2, 1), "y444": ("444", 1, 1)}


def layout(fmt, w, h):
    base, _, depth = fmt.partition("-")
    tag, sx, sy = CHROMA[base]
    bits = int(depth or 8)
    cw, ch = (w + sx - 1) // sx, (h + sy - 1) // sy
    return tag, bits, [(w, h), (cw, ch), (cw, ch)]


def make(fmt, w, h, frames, out):
    state = 12345

    def noise(spread):
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        return (state >> 8) % (2 * spread + 1) - spread

    with open(out, "wb") as f:
        for n in range(frames):
            if fmt == "ycraw":
                data = bytearray()
                for y in range(h):
                    for x in range(w):
                        luma = 800 + 2400 * x // w + (1200 if (x + 3 * n) // 6 % 4 == 0 else 0) + noise(150)
                        data += struct.pack("<hhh", luma, 1400 * x // w - 700 + noise(100), 1400 * y // h - 700 + noise(100))
                f.write(data)
                continue
            _, bits, planes = layout(fmt, w, h)
            top, scale = (1 << bits) - 1, 1 << (bits - 8)
            for p, (pw, ph) in enumerate(planes):
                samples = []
                for y in range(ph):
                    for x in range(pw):
                        if p == 0:
                            v = 40 + 150 * x // pw + (60 if (x + 3 * n) // 5 % 4 == 0 else 0)
                        else:
                            v = 128 + (x + 2 * y) % 40 - 20
                        samples.append(min(top, max(0, v * scale + noise(6) * scale)))
                f.write(struct.pack(("<%dH" if bits > 8 else "%dB") % len(samples), *samples))


def wrap(fmt, w, h, interlace, src, out):
    tag, bits, planes = layout(fmt, w, h)
    size = sum(pw * ph for pw, ph in planes) * (2 if bits > 8 else 1)
    colour = "C%s" % tag + ("p%d" % bits if bits > 8 else "")
    with open(src, "rb") as f, open(out, "wb") as o:
        o.write(("YUV4MPEG2 W%d H%d F25:1 I%s A1:1 %s\n" % (w, h, interlace, colour)).encode())
        while True:
            frame = f.read(size)
            if len(frame) < size:
                break
            o.write(b"FRAME\n" + frame)


def unwrap(src, out):
    data = open(src, "rb").read()
    header_end = data.index(b"\n") + 1
    params = dict((p[0], p[1:]) for p in data[:header_end].decode().split()[1:])
    w, h = int(params["W"]), int(params["H"])
    colour = params.get("C", "420")
    base = {"420": "i420", "422": "y42b", "444": "y444"}[colour[:3]]
    depth = re.search(r"p(\d+)$", colour)  # 420p10; 420jpeg and 420mpeg2 are 8-bit
    bits = int(depth.group(1)) if depth else 8
    _, _, planes = layout(base + ("-%d" % bits if bits > 8 else ""), w, h)
    size = sum(pw * ph for pw, ph in planes) * (2 if bits > 8 else 1)
    at = header_end
    with open(out, "wb") as o:
        while at < len(data):
            at = data.index(b"\n", at) + 1  # FRAME line
            o.write(data[at:at + size])
            at += size


def run(cmd, args):
    if cmd == "make":
        make(args[0], int(args[1]), int(args[2]), int(args[3]), args[4])
    elif cmd == "wrap":
        wrap(args[0], int(args[1]), int(args[2]), args[3], args[4], args[5])
    elif cmd == "unwrap":
        unwrap(args[0], args[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    command = []
    for arg in sys.argv[1:] + ["+"]:
        if arg != "+":
            command.append(arg)
        elif command:
            run(command[0], command[1:])
            command = []
