#!/usr/bin/env bash
# Checks a built libnoctavel: it carries a SONAME, and its dynamic symbol
# table defines the noctavel_* functions and nothing else.
set -euo pipefail
lib=$1
soname=$(objdump -p "$lib" | sed -n 's/^[[:space:]]*SONAME[[:space:]]*//p')
[[ "$soname" == libnoctavel.so.* ]] || { echo "$lib: SONAME '$soname', expected libnoctavel.so.N" >&2; exit 1; }
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}')
others=$(grep -v '^noctavel_' <<<"$symbols" || true)
if [ -n "$others" ]; then
  echo "$lib exports symbols besides noctavel_*:" >&2
  head -20 <<<"$others" >&2
  exit 1
fi
count=$(grep -c '^noctavel_' <<<"$symbols" || true)
[ "$count" -gt 0 ] || { echo "$lib exports no noctavel_* symbol" >&2; exit 1; }
echo "$lib: SONAME $soname, $count symbols, all noctavel_*"
