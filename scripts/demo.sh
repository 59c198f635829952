#!/usr/bin/env bash
# Installs what the tool needs (the base build and the tool's packages, no
# test, Windows or emulator packages), builds the noctavel tool alone in
# build-demo/ and runs its demo: a generated interlaced SD clip, noised, then
# denoised at the default settings; the clips, a side-by-side PNG and the
# PSNR of both go to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh base cli
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTAVEL_TESTS=OFF -DNOCTAVEL_BENCH=OFF >/dev/null
cmake --build build-demo --target noctavel
build-demo/tools/noctavel --demo out/demo
