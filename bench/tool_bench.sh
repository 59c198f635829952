#!/usr/bin/env bash
# The noctavel tool against FFmpeg's hqdn3d, side by side in one run: Y4M in,
# Y4M out (to /dev/null), at the tool's defaults, on a generated noisy 4:2:0
# clip of each size. The tool runs at 1, 2, 4 and 8 threads; hqdn3d on one
# thread (-threads 1 -filter_threads 1) and with FFmpeg's default threads.
# Each figure is the best of REPEAT runs (default 3), the runs of the tool
# and of hqdn3d taking turns, so that both meet the same load.
#
#   bench/tool_bench.sh [NOCTAVEL] [WORKDIR]
#
# NOCTAVEL defaults to build/tools/noctavel; the clips are made once in
# WORKDIR (default /tmp/noctavel-tool-bench): 3000 frames at 720x480 and 600
# at 1920x1080 (about 1.6 and 1.9 GB; SD_FRAMES and HD_FRAMES change them).
# Long clips, because every run pays a start (engines' memory, the first
# window) that a capture of minutes makes small. SIZES and THREADS override
# the lists, e.g. SIZES=720x480 THREADS="1 8".
set -euo pipefail
bin=${1:-build/tools/noctavel}
work=${2:-/tmp/noctavel-tool-bench}
repeat=${REPEAT:-3}
sizes=${SIZES:-720x480 1920x1080}
threads=${THREADS:-1 2 4 8}
mkdir -p "$work"

frames_of() { [ "$1" = 720x480 ] && echo "${SD_FRAMES:-3000}" || echo "${HD_FRAMES:-600}"; }

clip_of() {
  local size=$1 frames
  frames=$(frames_of "$size")
  local clip="$work/noisy_${size}_${frames}.y4m"
  if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=${size}:rate=30000/1001,noise=alls=24:allf=t" \
      -frames:v "$frames" -pix_fmt yuv420p -y "$clip"
  fi
  echo "$clip"
}

# Seconds of one run of a command (wall clock).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

best() { printf '%s\n' "$@" | sort -g | head -1; }

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) CPUs"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-22s %8s %8s %10s\n' size run seconds fps "x hqdn3d"
for size in $sizes; do
  clip=$(clip_of "$size")
  frames=$(frames_of "$size")
  declare -A times=()
  for ((r = 0; r < repeat; ++r)); do
    times[h1]+=" $(seconds ffmpeg -nostdin -loglevel error -threads 1 -filter_threads 1 -i "$clip" -vf hqdn3d \
      -threads 1 -f yuv4mpegpipe -y /dev/null)"
    times[hN]+=" $(seconds ffmpeg -nostdin -loglevel error -i "$clip" -vf hqdn3d -f yuv4mpegpipe -y /dev/null)"
    for t in $threads; do
      times[n$t]+=" $(seconds "$bin" -q --threads "$t" "$clip" -)"
    done
  done
  h1=$(best ${times[h1]})
  hN=$(best ${times[hN]})
  row() {  # label seconds reference-seconds
    printf '%-10s %-22s %8.3f %8.1f %10.2f\n' "$size" "$1" "$2" "$(echo "$frames / $2" | bc -l)" \
      "$(echo "$3 / $2" | bc -l)"
  }
  row "hqdn3d, 1 thread" "$h1" "$h1"
  row "hqdn3d, default" "$hN" "$hN"
  for t in $threads; do
    ref=$h1
    [ "$t" -gt 1 ] && ref=$hN
    row "noctavel, $t thread$([ "$t" -gt 1 ] && echo s)" "$(best ${times[n$t]})" "$ref"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(x hqdn3d: the tool's speed over hqdn3d's, on one thread for 1 thread, else over its default threads)"
