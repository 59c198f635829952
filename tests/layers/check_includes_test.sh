#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The include check against trees made to break it, one fault each, and one
# tree that keeps every rule.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of the layers, each file including what it may.
make_tree() {
  rm -rf "$work/src" && mkdir -p "$work/src"/{base,wavelet/x86,temporal,convert,pipeline,plugin,api}
  printf '#include <cstdint>\n' >"$work/src/base/a.h"
  printf '#include "base/a.h"\n#include "wavelet/d4_kernels.h"\n' >"$work/src/temporal/t.cpp"
  printf '#include "wavelet/w.h"\n' >"$work/src/wavelet/x86/w_sse.cpp"
  printf '#include "temporal/t.h"\n#include "convert/c.h"\n' >"$work/src/pipeline/p.cpp"
  printf '#include "pipeline/p.h"\n' >"$work/src/plugin/d.cpp"
  printf '#include "pipeline/p.h"\n#include <noctavel.h>\n' >"$work/src/api/s.cpp"
}

expect() {  # outcome (pass|fail), description, file, line
  make_tree
  mkdir -p "$(dirname "$work/src/$3")"
  printf '%s\n' "$4" >>"$work/src/$3"
  if bash "$check" "$work/src" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAILED: $2 ($3: $4): the check said $got" >&2
    failures=$((failures + 1))
  fi
}

expect pass "every rule kept" base/b.h '#include <vector>'
expect fail "base reaches a stage" base/b.h '#include "wavelet/w.h"'
expect fail "spaces after the hash" base/b.h '#  include "pipeline/p.h"'
expect fail "spaces before the hash" base/b.h '  # include "pipeline/p.h"'
expect fail "angle brackets" temporal/t.cpp '#include <pipeline/engine.h>'
expect fail "a stage reaches another" temporal/t.cpp '#include "lowband/l.h"'
expect fail "a .hpp file" temporal/t.hpp '#include "pipeline/p.h"'
expect fail "an .inc file" wavelet/x86/w.inc '#include "pipeline/p.h"'
expect fail "a .c file" convert/c.c '#include "pipeline/p.h"'
expect fail "a kernel subfolder reaches up" wavelet/x86/w_avx2.cpp '#include "pipeline/p.h"'
expect fail "the pipeline reaches the plug-in" pipeline/q.cpp '#include "plugin/host_records.h"'
expect fail "the pipeline reaches the library" pipeline/q.cpp '#include "api/status.h"'
expect fail "the plug-in reaches the library" plugin/e.cpp '#include "api/status.h"'
expect fail "the library reaches the plug-in" api/t.cpp '#include "plugin/host_records.h"'
expect fail "a folder of no layer" newthing/n.cpp '#include "base/a.h"'
expect fail "a file outside every folder" n.cpp '#include "base/a.h"'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "include check: every case as expected"
