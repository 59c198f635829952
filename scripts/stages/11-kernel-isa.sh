#!/usr/bin/env bash
# Instruction sets of the native kernel objects (from the native build in
# build/, stage 10):
# - the SSE variants of the wavelet kernels run on processors without SSE3:
#   their object must not contain a single SSE3 instruction, whatever the
#   compiler chose to vectorise;
# - no SSE, SSE2 or SSE3 kernel object contains a VEX-encoded (AVX)
#   instruction: those run on processors without AVX;
# - the AVX2 kernel objects must give the SSE3 variants' bits: no fused
#   multiply-add (FMA would round a product and a sum once), nothing of
#   AVX-512 (no zmm or mask register; its vrcp14ps is another approximation
#   than rcpps), and they do use 256-bit registers.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"

[ -d build ] || { echo "no build/: run the native build first" >&2; exit 1; }
status=0
instructions() { objdump -d --no-show-raw-insn "$1" | grep -E '^\s+[0-9a-f]+:' || true; }
# Fails the stage when the listing of $1 has lines matching $2, naming $3.
forbid() {
  local obj=$1 pattern=$2 what=$3 hits
  hits=$(instructions "$obj" | grep -iE "$pattern" || true)
  if [ -n "$hits" ]; then
    echo "$obj: $what:" >&2
    head -5 <<<"$hits" >&2
    status=1
  fi
}

sse3='addsubps|addsubpd|haddps|haddpd|hsubps|hsubpd|lddqu|movddup|movshdup|movsldup|fisttp|monitor|mwait'
mapfile -t sse < <(find build/src -type f -name 'd4_kernels_sse.cpp.o' | sort)
[ ${#sse[@]} -gt 0 ] || { echo "no d4_kernels_sse.cpp.o under build/src" >&2; exit 1; }
for obj in "${sse[@]}"; do
  count=$(instructions "$obj" | wc -l)
  [ "$count" -gt 0 ] || { echo "$obj: objdump shows no instructions" >&2; status=1; continue; }
  forbid "$obj" "\s(v)?(${sse3})[a-z]*(\s|$)" "SSE3 instructions in the SSE variant"
  echo "$obj: $count instructions, none of: ${sse3//|/ }"
done

mapfile -t older < <(find build/src -type f \( -name '*_sse.cpp.o' -o -name '*_sse2.cpp.o' -o -name '*_sse3.cpp.o' \
  -o -name '*_mmx.cpp.o' \) | sort)
for obj in "${older[@]}"; do
  forbid "$obj" '\sv[a-z0-9]+\s|%[yz]mm' "VEX-encoded instructions in a kernel object for processors without AVX"
done
echo "${#older[@]} MMX, SSE, SSE2 and SSE3 kernel objects: no VEX instruction"

mapfile -t avx2 < <(find build/src -type f -name '*_avx2.cpp.o' | sort)
[ ${#avx2[@]} -gt 0 ] || { echo "no *_avx2.cpp.o under build/src" >&2; exit 1; }
for obj in "${avx2[@]}"; do
  forbid "$obj" '\svf(n)?m(add|sub)' "fused multiply-add in an AVX2 kernel"
  forbid "$obj" '%zmm|%k[0-7]\b|rcp14|rsqrt14|rcp28' "AVX-512 in an AVX2 kernel"
  if ! instructions "$obj" | grep -q '%ymm'; then
    echo "$obj: no 256-bit register in an AVX2 kernel" >&2
    status=1
  fi
done
echo "${#avx2[@]} AVX2 kernel objects: no FMA, no AVX-512, 256-bit registers used"
exit $status
