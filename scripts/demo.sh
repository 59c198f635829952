#!/usr/bin/env bash
# Installs what is missing, builds the noctavel tool and runs its demo: a
# generated interlaced SD clip, noised, then denoised at the default settings;
# the clips, a side-by-side PNG and the PSNR of both go to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target noctavel
build/tools/noctavel --demo out/demo
