#!/usr/bin/env bash
# Native x86-64 build: library, plug-in module, tool, tests and benchmarks;
# the tests include the check that includes run downward through the layers.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTAVEL_TESTS=ON -DNOCTAVEL_BENCH=ON >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS"
