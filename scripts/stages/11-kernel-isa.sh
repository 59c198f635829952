#!/usr/bin/env bash
# The SSE variants of the wavelet kernels run on processors without SSE3: their
# object file (from the native build in build/, stage 10) must not contain a
# single SSE3 instruction, whatever the compiler chose to vectorise.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"

mnemonics='addsubps|addsubpd|haddps|haddpd|hsubps|hsubpd|lddqu|movddup|movshdup|movsldup|fisttp|monitor|mwait'

objects=()
[ -d build ] && mapfile -t objects < <(find build/ -type f -name 'd4_kernels_sse.cpp.o' | sort)
if [ ${#objects[@]} -eq 0 ]; then
  echo "no d4_kernels_sse.cpp.o under build/: run the native build first" >&2
  exit 1
fi

status=0
for obj in "${objects[@]}"; do
  listing=$(objdump -d --no-show-raw-insn "$obj")
  count=$(grep -cE '^\s+[0-9a-f]+:' <<<"$listing" || true)
  if [ "$count" -eq 0 ]; then
    echo "$obj: objdump shows no instructions" >&2
    status=1
    continue
  fi
  # Mnemonics with their size/vector prefixes (v..., fisttpl, ...) count too.
  hits=$(grep -E '^\s+[0-9a-f]+:' <<<"$listing" | grep -iE "\s(v)?(${mnemonics})[a-z]*(\s|$)" || true)
  if [ -n "$hits" ]; then
    echo "$obj: SSE3 instructions in the SSE variant:" >&2
    echo "$hits" >&2
    status=1
  else
    echo "$obj: $count instructions, none of: ${mnemonics//|/ }"
  fi
done
exit $status
