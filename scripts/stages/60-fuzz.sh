#!/usr/bin/env bash
# Fuzzes the Y4M reader with libFuzzer (Debian's clang) for a bounded time,
# FUZZ_SECONDS (60 by default), starting from the seed corpus in the
# repository. Inputs found on the way are kept in build-fuzz/corpus only.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
out=build-fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Itools -Isrc tests/tools/fuzz/y4m_reader_fuzz.cpp tools/y4m_reader.cpp tools/yc_convert.cpp \
  tools/video_format.cpp -o "$out/y4m_reader_fuzz"
"$out/y4m_reader_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=1024 \
  -malloc_limit_mb=64 -max_len=4096 -print_final_stats=1 "$out/corpus" tests/tools/fuzz/corpus
