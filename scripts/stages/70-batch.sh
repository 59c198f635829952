#!/usr/bin/env bash
# noctavel-batch: installs the package from batch/ into a virtual environment
# that sees Debian's Dask (build-batch/venv), and runs its tests on real Dask
# clusters on 127.0.0.1 against the noctavel binary of the native build
# (stage 10; built here when it is missing).
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
JOBS=${JOBS:-$(nproc)}

if [ ! -x build/tools/noctavel ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS" --target noctavel
fi

# Debian's own interpreter, whatever python3 comes first on PATH: Dask is
# installed for it. The package is built from a copy, so that the source
# folder stays clean, and offline: nothing but Debian's setuptools is used.
VENV=build-batch/venv
rm -rf build-batch
# The environment borrows Debian's pip too (python3-pip), rather than
# installing its own copy.
/usr/bin/python3 -m venv --without-pip --system-site-packages "$VENV"
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
cp -r batch/. "$src"
"$VENV/bin/python" -m pip install --quiet --no-index --no-build-isolation --no-deps "$src"

cd tests/batch
NOCTAVEL_BINARY="$PWD/../../build/tools/noctavel" \
  "../../$VENV/bin/python" -m pytest -p no:cacheprovider -q --durations=5 .
