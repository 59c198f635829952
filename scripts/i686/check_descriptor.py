#!/usr/bin/env python3
"""Reads the filter descriptor out of a built noctavel.auf, as the host would.

The module's only export, GetFilterTable, returns the address of a static
140-byte record of 35 little-endian 32-bit words. This follows the export to
the code, takes the address it returns (mov eax, imm32; ret) and reads the
record and everything it points to from the file's sections: the name, the
twelve track bars (labels, defaults, minima, maxima), the four check boxes,
the callbacks (inside the code section), the information line and the words
that must stay zero.
Exit status 1 with every difference listed.
"""

import struct
import sys

TRACKS = [  # label, default, minimum, maximum
    ("Frame", 3, 1, 4), ("NctY", 8, 0, 20), ("NctC", 8, 0, 20), ("GainY", 0, -50, 50),
    ("Ofs-Y", 0, -50, 50), ("GainCb", 0, -100, 100), ("GainCr", 0, -100, 100), ("Hue", 0, -50, 50),
    ("γCbCr", 0, -30, 30), ("RingFrq", 0, -10, 10), ("RingFw", 0, -10, 10), ("RingLv", 10, 0, 20),
]
CHECKS = ["アニメ", "簡易縦ドット妨害低減", "リンギング低減", "色むら低減"]
FLAGS = 0x80000
CALLBACK_OFFSETS = {48: "per-frame", 52: "initialisation", 56: "exit", 60: "update", 64: "window message",
                    88: "save start"}
ZERO_OFFSETS = [4, 8, 68, 72, 76, 80, 92, 96, 100, 104] + list(range(108, 140, 4))
INFORMATION_OFFSET = 84  # the information line the host shows


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        if machine != 0x14C:
            raise ValueError(f"machine 0x{machine:x}, not i386")
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x10B:
            raise ValueError("not PE32")
        self.base = struct.unpack_from("<I", data, optional + 28)[0]
        self.export_rva = struct.unpack_from("<I", data, optional + 96)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, rawsize, rawptr, _, _, _, _, flags = struct.unpack_from("<8sIIIIIIHHI", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), vaddr, max(vsize, rawsize), rawsize, rawptr, flags))

    def section_of(self, rva):
        for s in self.sections:
            if s[1] <= rva < s[1] + s[2]:
                return s
        return None

    def read(self, rva, size):
        s = self.section_of(rva)
        if s is None:
            raise ValueError(f"RVA 0x{rva:x} lies in no section")
        _, vaddr, _, rawsize, rawptr, _ = s
        offset = rva - vaddr
        raw = self.data[rawptr + offset: rawptr + min(offset + size, rawsize)]
        return raw + b"\0" * (size - len(raw))  # beyond the raw data: zero-filled

    def word(self, va):
        return struct.unpack("<I", self.read(va - self.base, 4))[0]

    def int32(self, va):
        return struct.unpack("<i", self.read(va - self.base, 4))[0]

    def string(self, va):
        out = b""
        while True:
            c = self.read(va - self.base + len(out), 1)
            if c == b"\0":
                return out
            out += c

    def export(self, wanted):
        _, _, _, _, _, _, count, names, functions, name_table, ordinals = struct.unpack(
            "<IIHHIIIIIII", self.read(self.export_rva, 40))
        for i in range(names):
            name_rva = struct.unpack("<I", self.read(name_table + 4 * i, 4))[0]
            if self.string(self.base + name_rva) == wanted:
                ordinal = struct.unpack("<H", self.read(ordinals + 2 * i, 2))[0]
                return struct.unpack("<I", self.read(functions + 4 * ordinal, 4))[0]
        return None

    def in_code(self, va):
        s = self.section_of(va - self.base)
        return s is not None and (s[5] & 0x20000000) != 0  # IMAGE_SCN_MEM_EXECUTE


def main():
    image = Image(open(sys.argv[1], "rb").read())
    problems = []
    entry = image.export(b"GetFilterTable")
    if entry is None:
        print("no export GetFilterTable", file=sys.stderr)
        return 1
    code = image.read(entry, 6)
    if code[0] != 0xB8 or code[5] != 0xC3:
        print(f"GetFilterTable is not 'mov eax, imm32; ret' but {code.hex()}", file=sys.stderr)
        return 1
    record = struct.unpack_from("<I", code, 1)[0]
    words = [image.word(record + 4 * i) for i in range(35)]

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")

    expect("flag word", words[0], FLAGS)
    expect("name", image.string(words[3]), b"Noctavel")
    expect("track count", words[4], len(TRACKS))
    expect("check count", words[9], len(CHECKS))
    for i, (label, default, minimum, maximum) in enumerate(TRACKS):
        expect(f"track {i} label", image.string(image.word(words[5] + 4 * i)), label.encode("cp932"))
        expect(f"track {i} default", image.int32(words[6] + 4 * i), default)
        expect(f"track {i} minimum", image.int32(words[7] + 4 * i), minimum)
        expect(f"track {i} maximum", image.int32(words[8] + 4 * i), maximum)
    for i, label in enumerate(CHECKS):
        expect(f"check {i} label", image.string(image.word(words[10] + 4 * i)), label.encode("cp932"))
        expect(f"check {i} default", image.int32(words[11] + 4 * i), 0)
    for offset, name in CALLBACK_OFFSETS.items():
        if not image.in_code(words[offset // 4]):
            problems.append(f"{name} callback at offset {offset}: 0x{words[offset // 4]:x} is not in the code")
    for offset in ZERO_OFFSETS:
        expect(f"word at offset {offset}", words[offset // 4], 0)
    information = b""
    try:
        information = image.string(words[INFORMATION_OFFSET // 4])
    except ValueError as e:
        problems.append(f"information line: {e}")
    if not information:
        problems.append("information line is empty")

    if problems:
        print(f"descriptor at 0x{record:x}: {len(problems)} difference(s)", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"descriptor at 0x{record:x}: \"Noctavel\", {len(TRACKS)} track bars, {len(CHECKS)} check boxes, "
          f"{len(CALLBACK_OFFSETS)} callbacks in the code, flag 0x{FLAGS:x}, information line "
          f"{information.decode('cp932', errors='replace')!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
