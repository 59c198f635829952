#!/bin/sh
# Builds the C entry points over the adaptive references as a shared library
# for the research driver (same float rules as the project: no contraction).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
out=${1:-$here/libadaptive_ref.so}
g++ -std=c++20 -O2 -fPIC -shared -Wall -Wextra -ffp-contract=off -fno-fast-math -I"$root/src" \
  "$here/capi.cpp" "$root"/src/adaptive/*.cpp -o "$out"
echo "$out"
