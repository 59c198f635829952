#!/usr/bin/env bash
# The engine on 32-bit processors of every level: a 32-bit Linux build
# (gcc -m32, the same per-file instruction sets as noctavel.auf) of the engine
# and its tests, run under qemu-i386 on three emulated processors:
#
#   pentium2  no SSE        level 0: every frame all zero, nothing faults
#   pentium3  SSE, no SSE2  level 1: the SSE variants
#   coreduo   SSE3          level 2: the SSE3 variants (SSE3 without SSSE3,
#                           so an instruction above SSE3 faults as well)
#
# Each processor runs the tests its level allows: the level, parameter and
# cross-build tests, the kernel tests of the variants it has, and small
# end-to-end clips; the large cases stay with the native build. The 32-bit
# results that must not depend on the build are compared with a digest the
# native build writes (tests/i686/cross_build_test.cpp).
#
# Run as the test stage scripts/stages/40-linux32-qemu.sh.
#
# Directories: build-linux32/googletest(-install) GoogleTest from Debian's
# sources built for -m32; build-linux32/noctavel the 32-bit build;
# build-linux32/native the native digest program.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
start=$SECONDS

TOOLCHAIN=$ROOT/cmake/toolchains/linux-i686.cmake
OUT=$ROOT/build-linux32
GTEST_SRC=/usr/src/googletest
GTEST_PREFIX=$OUT/googletest-install
BUILD=$OUT/noctavel
NATIVE=$OUT/native

fail() { echo "40-linux32-qemu: FAILED: $*" >&2; exit 1; }
step() { echo "--- $* ($((SECONDS - start)) s)"; }

# --- GoogleTest for -m32, built once from Debian's sources.
if [ ! -f "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ] \
   || [ "$GTEST_SRC/CMakeLists.txt" -nt "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
  step "GoogleTest for i686"
  [ -f "$GTEST_SRC/CMakeLists.txt" ] || fail "$GTEST_SRC is missing (Debian package googletest)"
  cmake -S "$GTEST_SRC" -B "$OUT/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$OUT/googletest" -j "$JOBS" --target install >/dev/null
fi

# --- The 32-bit build: library, plug-in module as a shared object, tests.
step "32-bit build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DNOCTAVEL_BENCH=OFF -DNOCTAVEL_TOOLS=OFF \
  -DGTest_DIR="$GTEST_PREFIX/lib/cmake/GTest" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# The engine's objects follow their files' instruction sets; test programs
# pick theirs at run time (a function may carry its own target attribute)
# but may use no SSE2 either: qemu runs SSE2 even on a pentium3.
step "instruction sets of the 32-bit objects"
python3 scripts/i686/check_isa.py --compile-commands "$BUILD/compile_commands.json" \
  --any-level "^$ROOT/tests/" --require MMX --require SSE --require SSE3

# --- The native digest that the 32-bit results must equal.
step "native digest"
cmake -S . -B "$NATIVE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOCTAVEL_BENCH=OFF -DNOCTAVEL_TOOLS=OFF >/dev/null
cmake --build "$NATIVE" -j "$JOBS" --target i686_cross_build_test
NATIVE_DIGEST=$OUT/native-digest.txt
"$NATIVE/tests/i686_cross_build_test" --print-digest >"$NATIVE_DIGEST"
native_level=$(cut -f1 "$NATIVE_DIGEST" | sort -u | grep -c 'sse3' || true)
[ "$native_level" -ge 1 ] || fail "the native machine has no SSE3: the digest lacks the SSE3 groups"
export NOCTAVEL_NATIVE_DIGEST=$NATIVE_DIGEST

# --- The tests, processor by processor.
# Programs and gtest filters per level. A test that forces a level above the
# processor's (an SSE3 variant, a comparison at both levels, an engine forced
# to level 2) would fault by design and is left to the processors that have
# it; at level 0 only tests that must hold without SSE run.
declare -A FILTER_0=(
  [i686_x87_precision_test]='*'
  [i686_emulated_processor_test]='*'
  [i686_cross_build_test]='*'
  [pipeline_cpu_level_test]='*'
  [pipeline_parameters_test]='*'
  [pipeline_engine_test]='*'
  [pipeline_driver_test]='PluginPath.*:DriverHost.UnsupportedFramesAreZeroOverTheirRowsAndFullStride:DriverHost.ImagesTooSmallForTheExtensionGiveZero'
  [host_descriptor_test]='*'
  [host_module_test]='*'
  [settings_window_test]='SettingsWindowTest.*'
  [prefilter_ringing_test]='DesignRingingFilters.*'
  [temporal_shrinkage_test]='FrameWindow.*:ShrinkageCalls.*'
  [wavelet_transform_test]='DecomposeIntegerStage.*:Forms/IntegerSimdForm.*'
)
declare -A FILTER_1=(
  [i686_x87_precision_test]='*'
  [base_rcp_estimate_test]='*'
  [i686_emulated_processor_test]='*'
  [i686_cross_build_test]='*'
  [pipeline_cpu_level_test]='*'
  [pipeline_parameters_test]='*'
  [pipeline_engine_test]='*'
  [pipeline_driver_test]='PluginPath.*:DriverHost.UnsupportedFramesAreZeroOverTheirRowsAndFullStride:DriverHost.ImagesTooSmallForTheExtensionGiveZero:Levels/PipelineAgainstReference.*'
  [host_descriptor_test]='*'
  [host_module_test]='*'
  [settings_window_test]='*'
  [wavelet_kernels_test]='*'
  [wavelet_transform_test]='*'
  [temporal_kernels_test]='*'
  [temporal_shrinkage_test]='*'
  [lowband_filter_test]='*'
  [prefilter_ringing_test]='*'
  [prefilter_dot_interference_test]='*-ReduceDotInterference.RemovesFlickeringVerticalDots:ReduceDotInterference.VariantsMatchTheReferenceKernelsBitForBit'
)
declare -A FILTER_2=(
  [i686_x87_precision_test]='*'
  [base_rcp_estimate_test]='*'
  [i686_emulated_processor_test]='*'
  [i686_cross_build_test]='*'
  [pipeline_cpu_level_test]='*'
  [pipeline_parameters_test]='*'
  [pipeline_engine_test]='*'
  [pipeline_driver_test]='*'
  [host_descriptor_test]='*'
  [host_module_test]='*'
  [settings_window_test]='*'
  [wavelet_kernels_test]='*'
  [wavelet_transform_test]='*'
  [temporal_kernels_test]='*'
  [temporal_shrinkage_test]='*'
  [lowband_filter_test]='*'
  [prefilter_ringing_test]='*'
  [prefilter_dot_interference_test]='*'
)

failed=()
# One program under qemu; its log, exit code and time go to files.
run_one() {
  local cpu=$1 level=$2 t=$3 filter=$4
  local exe log=$OUT/log-$cpu-$t.txt t0=$SECONDS rc=0
  exe=$(find "$BUILD" -type f -name "$t" -perm -u+x | head -1)
  if [ -z "$exe" ]; then
    echo "not built" >"$log"
    echo 127 >"$log.rc"
    return
  fi
  QEMU_CPU=$cpu NOCTAVEL_EXPECT_CPU_LEVEL=$level \
    qemu-i386 -cpu "$cpu" "$exe" --gtest_filter="$filter" --gtest_brief=1 >"$log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - t0))" >"$log.rc"
}

# The programs of one processor run side by side, JOBS at a time (each is
# single-threaded under emulation); their results are reported in name order.
run_cpu() {
  local cpu=$1 level=$2
  local -n filters=FILTER_$level
  step "qemu-i386 -cpu $cpu (level $level)"
  local t names
  names=$(printf '%s\n' "${!filters[@]}" | sort)
  for t in $names; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    run_one "$cpu" "$level" "$t" "${filters[$t]}" &
  done
  wait
  for t in $names; do
    local log=$OUT/log-$cpu-$t.txt rc seconds passed skipped
    read -r rc seconds <"$log.rc"
    if [ "$rc" = 127 ] && grep -q "^not built$" "$log"; then
      failed+=("$cpu: $t was not built")
      echo "  $t: NOT BUILT"
      continue
    fi
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}.*/\1/p' "$log" | head -1)
    if [ "$rc" -eq 0 ] && [ "${passed:-0}" -gt 0 ]; then
      echo "  $t: ${passed} passed${skipped:+, $skipped skipped} (${seconds} s)"
    else
      failed+=("$cpu: $t")
      echo "  $t: FAILED (exit $rc, ${passed:-0} passed, ${seconds} s), log $log"
      tail -40 "$log" | sed 's/^/    /'
    fi
  done
}

command -v qemu-i386 >/dev/null || fail "qemu-i386 is missing (Debian package qemu-user)"
run_cpu pentium2 0
run_cpu pentium3 1
run_cpu coreduo 2

if [ ${#failed[@]} -ne 0 ]; then
  printf '40-linux32-qemu: FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "40-linux32-qemu: ok in $((SECONDS - start)) s"
