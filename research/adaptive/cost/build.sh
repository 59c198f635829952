#!/bin/sh
# The cost harness at 4 lanes (SSE) and 8 lanes (AVX2); run each with PW C w h.
set -e
here=$(cd "$(dirname "$0")" && pwd)
g++ -std=c++20 -O2 -msse3 -DVW=4 -ffp-contract=off -o "$here/cost_sse" "$here/cost.cpp"
g++ -std=c++20 -O2 -mavx2 -DVW=8 -ffp-contract=off -o "$here/cost_avx2" "$here/cost.cpp"
