#!/usr/bin/env bash
# The plug-in on a Windows runtime. A 64-bit Windows build of the module
# (mingw-w64) and of our host program (tools/wine_host) run under Wine: the
# host loads the module by file name, opens a real settings window with the
# module's "Cache Reset" button, presses it, and processes a generated clip.
# The same host program built for Linux runs the native build of the module
# on the same clip. Both must find the same processor level and write the
# same frames, bit for bit.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
root=$PWD
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
module_only=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTAVEL_TESTS=OFF -DNOCTAVEL_BENCH=OFF -DNOCTAVEL_TOOLS=OFF)

step() { printf '%s %s\n' "--" "$*"; }
start=$SECONDS

step "build: 64-bit Windows module and host"
cmake -S . -B build-win64 "${module_only[@]}" --toolchain "$toolchain" >/dev/null
cmake --build build-win64 -j "$jobs" --target noctavel_module
cmake -S tools/wine_host -B build-win64/wine_host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  --toolchain "$toolchain" >/dev/null
cmake --build build-win64/wine_host -j "$jobs"

step "build: native Linux module and host"
cmake -S . -B build-win64-ref "${module_only[@]}" >/dev/null
cmake --build build-win64-ref -j "$jobs" --target noctavel_module
cmake -S tools/wine_host -B build-win64-ref/wine_host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win64-ref/wine_host -j "$jobs"
build_done=$SECONDS

run=$root/build-win64/run
rm -rf "$run"
find_one() {
  local found
  found=$(find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' | head -n 1)
  [ -n "$found" ] || { echo "no $2 under $1" >&2; return 1; }
  echo "$found"
}
win_module=$(find_one build-win64 noctavel.auf)
linux_module=$(find_one build-win64-ref noctavel.so)
mkdir -p "$run"
cp "$win_module" build-win64/wine_host/noctavel_wine_host.exe "$run/"

step "run: Linux"
build-win64-ref/wine_host/noctavel_wine_host "$linux_module" "$run/linux.yc" | tee "$run/linux.txt"

step "run: Windows under Wine"
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/noctavel-wine.XXXXXX)
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One virtual display for the prefix's first start and the run, so the
# prefix's desktop process and the host program see the same display. The
# prefix's first start fails now and then on a loaded machine, with nothing
# logged; a second start in a fresh prefix is made before giving up.
attempt() {
  (cd "$run" && timeout 600 xvfb-run -a bash -c '
    start=$SECONDS
    wineboot --init >wineboot.log 2>&1 </dev/null || { echo "wineboot failed" >&2; exit 3; }
    echo "$((SECONDS - start))" >boot.seconds
    wine noctavel_wine_host.exe noctavel.auf windows.yc </dev/null >windows.txt 2>wine.log
  ')
}
if ! attempt; then
  echo "first Wine start failed; once more in a fresh prefix" >&2
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  attempt || {
    echo "the host program failed under Wine:" >&2
    cat "$run/windows.txt" "$run/wineboot.log" "$run/wine.log" >&2 2>/dev/null || true
    exit 1
  }
fi
tr -d '\r' <"$run/windows.txt" >"$run/windows.unix.txt"
cat "$run/windows.unix.txt"

step "compare"
linux_level=$(grep '^level ' "$run/linux.txt")
windows_level=$(grep '^level ' "$run/windows.unix.txt")
if [ "$linux_level" != "$windows_level" ]; then
  echo "processor levels differ: Linux '$linux_level', Windows '$windows_level'" >&2
  exit 1
fi
if ! cmp "$run/linux.yc" "$run/windows.yc"; then
  echo "the Windows build's frames differ from the Linux build's" >&2
  exit 1
fi
echo "same frames on Linux and under Wine ($(stat -c %s "$run/linux.yc") bytes, $linux_level)"
boot=$(cat "$run/boot.seconds")
echo "times: build $((build_done - start))s, Wine prefix ${boot}s, both runs $((SECONDS - build_done - boot))s"
