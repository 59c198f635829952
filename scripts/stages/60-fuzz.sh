#!/usr/bin/env bash
# Fuzzes the Y4M reader with libFuzzer (Debian's clang) for a bounded time,
# FUZZ_SECONDS (60 by default), starting from the seed corpus in the
# repository. Inputs found on the way are kept in build-fuzz/corpus only.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
out=build-fuzz
mkdir -p "$out/corpus"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Itools -Isrc)
# The conversions' AVX2 steps are built for AVX2 alone, as in the main build;
# the conversions choose them only where the processor runs them.
clang++ "${flags[@]}" -mavx2 -mno-fma -c src/convert/yc_convert_avx2.cpp -o "$out/yc_convert_avx2.o"
clang++ "${flags[@]}" tests/tools/fuzz/y4m_reader_fuzz.cpp tools/y4m_reader.cpp src/convert/yc_convert.cpp \
  "$out/yc_convert_avx2.o" tools/video_format.cpp tools/skip_bytes.cpp -o "$out/y4m_reader_fuzz"
"$out/y4m_reader_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=1024 \
  -malloc_limit_mb=64 -max_len=4096 -print_final_stats=1 "$out/corpus" tests/tools/fuzz/corpus
