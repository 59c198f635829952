#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fails on an include that runs upward or sideways through the layers of
# src/ (or of the folder given), whatever its spacing ("#  include"), its
# brackets ("" or <>) and the file's extension:
#   base       nothing above itself
#   stages     wavelet temporal lowband prefilter adaptive convert: base,
#              their own folder, and the D4 kernel family (wavelet/d4_kernels.h)
#   pipeline   base, the stages, itself
#   plugin     everything below, itself (the host's records live here)
#   api        everything below, itself: the plug-in and the library are
#              siblings over the pipeline, and nothing includes api/
# A file in a folder of no layer is refused too, so that a new folder
# takes its place here first.
set -uo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src" || exit 2
stages="wavelet temporal lowband prefilter adaptive convert"
known=" base $stages pipeline plugin api "
allowed() {  # layer, target folder, target path
  local layer=$1 dir=$2 target=$3
  case "$layer" in
    base) [ "$dir" = base ] ;;
    pipeline) [[ " base pipeline $stages " == *" $dir "* ]] ;;
    plugin) [[ " base pipeline plugin $stages " == *" $dir "* ]] ;;
    api) [[ " base pipeline api $stages " == *" $dir "* ]] ;;
    *) [ "$dir" = base ] || [ "$dir" = "$layer" ] || [ "$target" = wavelet/d4_kernels.h ] ;;
  esac
}
bad=0
while IFS= read -r -d '' file; do
  file=${file#./}
  layer=${file%%/*}
  if [[ "$file" != */* ]] || [[ "$known" != *" $layer "* ]]; then
    echo "src/$file lies in no layer (add its folder to scripts/check-includes.sh)" >&2
    bad=1
    continue
  fi
  while IFS= read -r target; do
    dir=${target%%/*}
    # Only the project's own folders: system and library headers pass.
    [[ "$target" == */* ]] && [[ "$known" == *" $dir "* ]] || continue
    if ! allowed "$layer" "$dir" "$target"; then
      echo "src/$file includes \"$target\", which lies above or beside its layer" >&2
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inc' -o -name '*.c' -o -name '*.cc' \
  -o -name '*.cpp' -o -name '*.cxx' \) -print0)
[ $bad -eq 0 ] && echo "includes run downward only"
exit $bad
