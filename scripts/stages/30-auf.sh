#!/usr/bin/env bash
# The Windows plug-in as users install it: noctavel.auf cross-compiled with
# mingw-w64 for 32-bit Windows into build-auf/, a stripped copy in
# out/noctavel.auf. Fails unless the file is a 32-bit PE DLL (i386, PE32)
# whose only export is the undecorated GetFilterTable, whose descriptor reads
# as the host expects (scripts/i686/check_descriptor.py), and which imports
# nothing but DLLs that every Windows ships:
#   KERNEL32, USER32, GDI32  the system's own API (the settings window's button
#                            and its font, the exception handler of the SSE test);
#   msvcrt                   the C runtime that mingw-w64 targets, a system
#                            component of every Windows since 2000 (unlike the
#                            Visual C++ or UCRT runtimes, nothing to install).
# libgcc, libstdc++ and winpthread are linked in (-static), so no MinGW DLL is
# needed beside the module.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
JOBS=${JOBS:-$(nproc)}
start=$SECONDS

PREFIX=i686-w64-mingw32
OBJDUMP=$PREFIX-objdump
BUILD=build-auf
OUT=out/noctavel.auf

fail() { echo "30-auf: FAILED: $*" >&2; exit 1; }

cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DNOCTAVEL_TESTS=OFF -DNOCTAVEL_BENCH=OFF -DNOCTAVEL_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target noctavel_module

built=$BUILD/noctavel.auf
[ -f "$built" ] || fail "$built was not produced"
mkdir -p out
$PREFIX-strip --strip-all -o "$OUT" "$built"

# Checks one file; prints what it found.
check_module() {
  local file=$1 headers
  headers=$($OBJDUMP -p "$file")

  local format
  format=$($OBJDUMP -f "$file" | sed -n 's/.*file format //p')
  [ "$format" = "pei-i386" ] || fail "$file: file format '$format', expected pei-i386"
  grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" \
    || fail "$file: optional header is not PE32"
  local characteristics
  characteristics=$(sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p' <<<"$headers" | head -1)
  [ -n "$characteristics" ] || fail "$file: no COFF characteristics"
  (( (16#$characteristics & 0x2000) != 0 )) || fail "$file: not a DLL (characteristics 0x$characteristics)"
  (( (16#$characteristics & 0x0100) != 0 )) || fail "$file: not a 32-bit machine image (characteristics 0x$characteristics)"
  # The host may have the preferred base taken: the module must be relocatable.
  (( (16#$characteristics & 0x0001) == 0 )) || fail "$file: relocations stripped (characteristics 0x$characteristics)"

  # Export names: the lines of the name pointer table, "[   0] Name".
  local exports
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" \
    | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
  [ "$exports" = "GetFilterTable" ] \
    || fail "$file: exports are [$(tr '\n' ' ' <<<"$exports")], expected exactly GetFilterTable"
  local exportCount
  exportCount=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-f]*\)$/\1/p' <<<"$headers" | head -1)
  [ "$((16#${exportCount:-0}))" -eq 1 ] || fail "$file: export address table holds ${exportCount:-no} entries"
  grep -Eq '^Name[[:space:]].*[[:space:]]noctavel\.auf$' <<<"$headers" \
    || fail "$file: export directory does not name noctavel.auf"

  local imports unexpected
  imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | sort -fu)
  unexpected=$(grep -Eiv '^(KERNEL32|USER32|GDI32|msvcrt)\.dll$' <<<"$imports" || true)
  [ -z "$unexpected" ] || fail "$file: imports DLLs beside Windows' own: $(tr '\n' ' ' <<<"$unexpected")"
  for needed in KERNEL32 USER32 GDI32; do
    grep -qix "$needed.dll" <<<"$imports" || fail "$file: does not import $needed.dll"
  done

  # The descriptor as the host reads it from the file.
  python3 scripts/i686/check_descriptor.py "$file" || fail "$file: descriptor differs"

  echo "$file: $format (PE32 DLL, characteristics 0x$characteristics), $(stat -c %s "$file") bytes"
  echo "  exports: $exports"
  echo "  imports: $(tr '\n' ' ' <<<"$imports")"
}

check_module "$built"
check_module "$OUT"
echo "30-auf: ok in $((SECONDS - start)) s; the plug-in is $OUT"
