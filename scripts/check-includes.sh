#!/usr/bin/env bash
# Fails on an include that runs upward through the layers of src/:
#   base                                   includes nothing above itself
#   stages (wavelet temporal lowband prefilter adaptive)
#                                          base, their own folder, and the D4
#                                          kernel family (wavelet/d4_kernels.h)
#   pipeline                               base, the stages, itself; the host's
#                                          records only in the per-frame driver
#   host                                   everything below
#   convert                                base and itself (YUV <-> YC for the
#                                          tool and the library)
#   api                                    everything below; the public header
#                                          noctavel.h; nothing includes api/
set -uo pipefail
cd "$(dirname "$0")/../src"
stages="wavelet temporal lowband prefilter adaptive"
bad=0
while IFS=: read -r file _ line; do
  target=$(sed -n 's/.*#include "\([^"]*\)".*/\1/p' <<<"$line")
  [ -n "$target" ] || continue
  layer=${file%%/*}
  dir=${target%%/*}
  ok=0
  case "$layer" in
    base) [ "$dir" = base ] && ok=1 ;;
    pipeline)
      case " base pipeline $stages " in *" $dir "*) ok=1 ;; esac
      case "$file:$target" in pipeline/frame_driver.*:host/host_records.h) ok=1 ;; esac ;;
    host) [ "$dir" != api ] && ok=1 ;;
    convert) { [ "$dir" = base ] || [ "$dir" = convert ]; } && ok=1 ;;
    api) ok=1 ;;
    *)
      if [[ " $stages " == *" $layer "* ]]; then
        { [ "$dir" = base ] || [ "$dir" = "$layer" ] || [ "$target" = wavelet/d4_kernels.h ]; } && ok=1
      else
        [ "$dir" != api ] && ok=1
      fi ;;
  esac
  if [ $ok -eq 0 ]; then
    echo "src/$file includes \"$target\", which lies above its layer" >&2
    bad=1
  fi
done < <(grep -rn '^#include "' --include='*.h' --include='*.cpp' .| sed 's#^\./##')
[ $bad -eq 0 ] && echo "includes run downward only"
exit $bad
