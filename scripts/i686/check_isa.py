#!/usr/bin/env python3
"""Checks the instruction sets of a 32-bit (i686) build, object by object.

Every translation unit is compiled for one instruction set (cmake/NoctavelIsa.cmake).
The set a file was built for is read from its own compile command in
compile_commands.json (the last -m[no-]mmx / -m[no-]sse / -m[no-]sse3 wins, as
for the compiler), and its object is disassembled:

  SCALAR  plain i686: no MMX, SSE or later instruction, no mm or xmm register.
          One exception: the operating-system test of SSE executes a single
          `xorps xmm0,xmm0` inside OperatingSystemRunsSse, by design.
  MMX     MMX instructions on mm registers; no xmm register, no SSE.
  SSE     MMX, SSE and SSE's integer additions on mm registers.
  SSE3    as SSE, plus the SSE3 instructions.

No SSE2 instruction (nor anything later than SSE3) is allowed anywhere: GCC
enables SSE2 together with SSE3, so the SSE3 objects are where such code shows
up. With --module, the linked module is checked as well: every function that
uses an instruction above plain i686 must come from an object whose set allows
it; code from the runtime libraries may use none, except the few listed in
RUNTIME_ALLOWED with the reason.

Exit status 1 and a list of every offending instruction when anything is wrong.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

MMX = set("""
movd movq packsswb packssdw packuswb paddb paddw paddd paddsb paddsw paddusb paddusw
pand pandn por pxor pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd pmaddwd pmulhw
pmullw psllw pslld psllq psraw psrad psrlw psrld psrlq psubb psubw psubd psubsb psubsw
psubusb psubusw punpckhbw punpckhwd punpckhdq punpcklbw punpcklwd punpckldq emms
""".split())

# SSE's additions on mm registers, and the conversions between mm and xmm.
SSE_ON_MM = set("""
pavgb pavgw pextrw pinsrw pmaxsw pmaxub pminsw pminub pmovmskb pmulhuw psadbw pshufw
maskmovq movntq cvtpi2ps cvtps2pi cvttps2pi
""".split())

_SSE_CMP = {"cmp" + p + s for p in ("", "eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord")
            for s in ("ps", "ss")}
SSE_ON_XMM = set("""
movaps movups movss movhps movlps movhlps movlhps movmskps movntps shufps unpckhps unpcklps
addps addss subps subss mulps mulss divps divss sqrtps sqrtss rsqrtps rsqrtss rcpps rcpss
maxps maxss minps minss andps andnps orps xorps comiss ucomiss
cvtpi2ps cvtps2pi cvttps2pi cvtsi2ss cvtss2si cvttss2si
""".split()) | _SSE_CMP

SSE_NO_REGISTER = set("ldmxcsr stmxcsr sfence prefetchnta prefetcht0 prefetcht1 prefetcht2".split())

SSE3_ON_XMM = set("addsubps addsubpd haddps haddpd hsubps hsubpd movshdup movsldup movddup lddqu".split())
SSE3_NO_REGISTER = set("fisttp monitor mwait".split())

# Instructions above plain i686 that need no mm or xmm register.
LATER_NO_REGISTER = set("""
lfence mfence clflush clflushopt clwb movnti popcnt lzcnt movbe crc32 andn bextr blsi
blsmsk blsr bzhi pdep pext rorx sarx shlx shrx rdrand rdseed xgetbv xsave xrstor adcx adox
femms prefetch prefetchw
""".split())

ORDER = {"base": 0, "MMX": 1, "SSE": 2, "SSE3": 3}
ALLOWED = {"SCALAR": {"base"}, "MMX": {"base", "MMX"}, "SSE": {"base", "MMX", "SSE"},
           "SSE3": {"base", "MMX", "SSE", "SSE3"}}

# Runtime-library code linked into the module that holds instructions above
# i686, with the reason each is harmless.
RUNTIME_ALLOWED = [
    # PAUSE is encoded as REP NOP: processors before SSE2 execute it as a NOP.
    (re.compile(r".*"), "pause"),
    # libstdc++'s std::random_device runs these only after CPUID reports them;
    # the module never creates a random_device.
    (re.compile(r"__x86_rdrand|__x86_rdseed"), "rdrand"),
    (re.compile(r"__x86_rdrand|__x86_rdseed"), "rdseed"),
]

XMM = re.compile(r"\bxmm\d+\b")
MM = re.compile(r"(?<![\w%])mm[0-7]\b")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "addr16", "notrack", "bnd", "ds", "cs"}


def classify(mnemonic, operands):
    """The instruction set an instruction needs: base, MMX, SSE, SSE3 or an
    'SSE2 or later' / 'above i686' verdict (returned as text)."""
    if XMM.search(operands):
        if mnemonic in SSE_ON_XMM:
            return "SSE"
        if mnemonic in SSE3_ON_XMM:
            return "SSE3"
        return "SSE2 or later"
    if MM.search(operands):
        if mnemonic in MMX:
            return "MMX"
        if mnemonic in SSE_ON_MM:
            return "SSE"
        return "SSE2 or later"
    if mnemonic in MMX:  # emms
        return "MMX"
    if mnemonic in SSE_NO_REGISTER:
        return "SSE"
    if mnemonic in SSE3_NO_REGISTER:
        return "SSE3"
    if mnemonic == "pause":
        return "pause"
    # TZCNT is encoded as REP BSF; processors without it run BSF, which gives
    # the same result for the non-zero inputs that compilers emit it for.
    if mnemonic == "tzcnt":
        return "base"
    if (mnemonic in LATER_NO_REGISTER or mnemonic.startswith("pf")
            or (mnemonic.startswith("v") and mnemonic not in ("verr", "verw"))
            or re.search(r"\b[yz]mm\d+\b", operands)):
        return "above i686"
    return "base"


def disassemble(objdump, path):
    """Yields (function, mnemonic, operands, line) for every instruction."""
    out = subprocess.run([objdump, "-d", "-M", "intel", "--no-show-raw-insn", path],
                         check=True, capture_output=True, text=True).stdout
    function = "?"
    for line in out.splitlines():
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        parts = line.split("\t")
        if len(parts) < 2 or not parts[0].strip().endswith(":"):
            continue
        text = re.sub(r"<[^>]*>", "", parts[1]).strip()
        if not text:
            continue
        words = text.split(None, 1)
        while words and words[0] in PREFIXES and len(words) > 1:
            words = words[1].split(None, 1)
        mnemonic = words[0]
        operands = words[1] if len(words) > 1 else ""
        yield function, mnemonic, operands, line.strip()


def isa_from_command(args):
    mmx = sse = sse3 = False
    for a in args:
        if a in ("-mmmx", "-mno-mmx"):
            mmx = a == "-mmmx"
        elif a in ("-msse", "-mno-sse"):
            sse = a == "-msse"
        elif a in ("-msse3", "-mno-sse3"):
            sse3 = a == "-msse3"
        elif a.startswith("-march="):
            arch = a.split("=", 1)[1]
            mmx = arch not in ("i386", "i486", "i586", "i686", "pentiumpro")
            sse = arch in ("pentium3", "pentium3m", "pentium-m", "pentium4", "pentium4m", "prescott",
                           "athlon-xp", "athlon-4", "athlon-mp", "nocona", "core2")
            sse3 = arch in ("prescott", "nocona", "core2")
    if sse3:
        return "SSE3"
    if sse:
        return "SSE"
    if mmx:
        return "MMX"
    return "SCALAR"


def objects_from(compile_commands, exclude, any_level=None):
    result = []
    for entry in json.load(open(compile_commands)):
        args = entry.get("arguments") or shlex.split(entry["command"])
        if "-o" not in args:
            continue
        obj = os.path.join(entry["directory"], args[args.index("-o") + 1])
        source = entry["file"]
        if exclude and re.search(exclude, source):
            continue
        isa = isa_from_command(args)
        if any_level and re.search(any_level, source):
            isa = "SSE3"
        result.append((source, obj, isa))
    return result


def probe_exception(function, mnemonic, operands):
    return "OperatingSystemRunsSse" in function and mnemonic == "xorps" and operands.replace(" ", "") == "xmm0,xmm0"


def check_object(objdump, source, obj, isa, problems, counts):
    allowed = ALLOWED[isa]
    for function, mnemonic, operands, line in disassemble(objdump, obj):
        need = classify(mnemonic, operands)
        if need == "base":
            continue
        counts[isa][need] += 1
        if need in allowed or (isa == "SCALAR" and probe_exception(function, mnemonic, operands)):
            continue
        if need == "pause":
            continue
        problems.append((f"{source} [{isa}]", function, need, line))


def defined_functions(nm, obj):
    out = subprocess.run([nm, "--defined-only", obj], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            names.add(fields[2])
    return names


def check_module(objdump, nm, module, objects, problems):
    owner = defaultdict(set)
    for source, obj, isa in objects:
        for name in defined_functions(nm, obj):
            owner[name].add((source, isa))
    for function, mnemonic, operands, line in disassemble(objdump, module):
        # mingw's linker places the exception tables inside .text: data that
        # the disassembler reads as instructions, never executed.
        if function.startswith(".gcc_except_table"):
            continue
        need = classify(mnemonic, operands)
        if need == "base":
            continue
        name = re.sub(r"^\.text\$", "", function)
        name = re.sub(r"\+0x[0-9a-f]+$", "", name)
        sources = owner.get(name) or owner.get("_" + name)
        if sources:
            if any(need in ALLOWED[isa] or (isa == "SCALAR" and probe_exception(function, mnemonic, operands))
                   for _, isa in sources) or need == "pause":
                continue
            problems.append((f"{module}, from {', '.join(sorted(s for s, _ in sources))}", function, need, line))
            continue
        if any(p.search(function) and m == mnemonic for p, m in RUNTIME_ALLOWED):
            continue
        problems.append((f"{module}, runtime library", function, need, line))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--module", help="the linked module to check function by function")
    parser.add_argument("--exclude", help="regular expression of source paths to skip")
    parser.add_argument("--any-level", help="regular expression of source paths (test programs) that choose "
                        "their instructions at run time: MMX, SSE and SSE3 allowed anywhere, SSE2 still not")
    parser.add_argument("--require", action="append", default=[],
                        help="ISA that must occur among the objects (e.g. SSE3); repeatable")
    args = parser.parse_args()

    objects = objects_from(args.compile_commands, args.exclude, args.any_level)
    if not objects:
        print(f"no objects in {args.compile_commands}", file=sys.stderr)
        return 1
    problems = []
    counts = defaultdict(lambda: defaultdict(int))
    by_isa = defaultdict(list)
    for source, obj, isa in objects:
        if not os.path.exists(obj):
            problems.append((source, "-", "an object", f"object {obj} was not built"))
            continue
        by_isa[isa].append(source)
        check_object(args.objdump, source, obj, isa, problems, counts)
    if args.module:
        check_module(args.objdump, args.nm, args.module, objects, problems)
    for isa in args.require:
        if not by_isa.get(isa):
            problems.append(("build", "-", isa, f"no object was compiled for {isa}"))

    for isa in ("SCALAR", "MMX", "SSE", "SSE3"):
        files = by_isa.get(isa, [])
        used = ", ".join(f"{k} {v}" for k, v in sorted(counts[isa].items(), key=lambda kv: ORDER.get(kv[0], 9)))
        print(f"{isa:6} {len(files):3} objects  instructions above i686: {used or 'none'}")
    if problems:
        groups = defaultdict(list)
        for where, function, need, line in problems:
            groups[(where, function, need)].append(line)
        print(f"\n{len(problems)} instruction(s) outside their file's instruction set:", file=sys.stderr)
        for (where, function, need), lines in groups.items():
            print(f"  {where}\n    {function}: {len(lines)} x needs {need}, e.g.", file=sys.stderr)
            for line in lines[:3]:
                print(f"      {line}", file=sys.stderr)
        return 1
    print("instruction sets: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
