#!/usr/bin/env bash
# Instruction sets of the 32-bit Windows plug-in, object by object: code
# outside the kernel files is plain i686 (x87, no mm or xmm register), MMX,
# SSE and SSE3 files use only their own set, no SSE2 instruction anywhere, and
# in the linked noctavel.auf every SIMD instruction lies in a function of a
# file built for it (scripts/i686/check_isa.py). Builds build-auf/ first when
# stage 30 has not.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
start=$SECONDS

BUILD=build-auf
if [ ! -f "$BUILD/noctavel.auf" ] || [ ! -f "$BUILD/compile_commands.json" ]; then
  bash scripts/stages/30-auf.sh
fi
# The objects must be those of the current sources.
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target noctavel_module >/dev/null

python3 scripts/i686/check_isa.py \
  --compile-commands "$BUILD/compile_commands.json" \
  --objdump i686-w64-mingw32-objdump --nm i686-w64-mingw32-nm \
  --module "$BUILD/noctavel.auf" \
  --require MMX --require SSE --require SSE3
echo "31-i686-objects: ok in $((SECONDS - start)) s"
