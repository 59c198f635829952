#!/usr/bin/env bash
# The library as its users get it, from the native build (stage 10):
# - `cmake --install` into a scratch prefix holds the tool, its manual page,
#   the library (SONAME, only noctavel_* exported), the header, noctavel.pc,
#   the CMake package and the GStreamer element;
# - the example program, compiled against that prefix with pkg-config and
#   again with find_package(Noctavel), gives the tool's bytes;
# - the GStreamer element, loaded from that prefix, gives the tool's frames
#   in 8-bit and 10-bit 4:2:0, 4:2:2 and 4:4:4, progressive and interlaced;
#   live, it reports its latency and passes timestamps and flags through;
# - `cpack -G DEB` makes the Debian package, whose files and dependencies
#   dpkg-deb shows.
set -euo pipefail
cd "${NOCTAVEL_ROOT:-$(dirname "$0")/../..}"
JOBS=${JOBS:-$(nproc)}
BUILD=build
fail() { echo "75-package: FAILED: $*" >&2; exit 1; }

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$BUILD" --prefix "$prefix" >/dev/null
multiarch=$(gcc -print-multiarch)
libdir=$prefix/lib/$multiarch

echo "--- installed files"
for f in bin/noctavel share/man/man1/noctavel.1.gz include/noctavel.h \
         "lib/$multiarch/libnoctavel.so" "lib/$multiarch/pkgconfig/noctavel.pc" \
         "lib/$multiarch/cmake/Noctavel/NoctavelConfig.cmake" \
         "lib/$multiarch/gstreamer-1.0/libgstnoctavel.so"; do
  [ -e "$prefix/$f" ] || fail "cmake --install put no $f under the prefix"
  echo "  $f"
done
bash scripts/check-exports.sh "$(readlink -f "$libdir/libnoctavel.so")"
zcat "$prefix/share/man/man1/noctavel.1.gz" | grep -Fq 'nct\-y' \
  || fail "the manual page does not list --nct-y"

echo "--- the example program against the installed prefix"
export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
cc -std=c99 -Wall -Wextra -Werror examples/ycraw_denoise.c $(pkg-config --cflags --libs noctavel) \
  -o "$work/ycraw_denoise"
mkdir -p "$work/findpkg"
cat >"$work/findpkg/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(Noctavel 0.1 REQUIRED)
add_executable(ycraw_denoise $PWD/examples/ycraw_denoise.c)
target_link_libraries(ycraw_denoise PRIVATE Noctavel::noctavel)
CMAKE
cmake -S "$work/findpkg" -B "$work/findpkg/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/findpkg/build" >/dev/null

# The clips: a raw YC one for the example, and per GStreamer case a raw
# planar one with its Y4M form for the tool. Each case: the format as
# rawvideoparse names it, as rawclip.py names it, the interlacing (p, t, b),
# the element's properties | the same as the tool's options.
w=72 h=40
cases='i420|i420|p||
i420|i420|t|nct-y=14 frame=2 dot-interference=true|--nct-y 14 --frame 2 --dot-interference
i420-10le|i420-10|b||
y42b|y42b|t|host-conversion=true hue=9|--host-conversion --hue 9
i422-10le|y42b-10|p||
y444|y444|p||
y444-10le|y444-10|t|anime=true|--anime'
jobs=(make ycraw $w $h 10 "$work/in.ycraw")
n=0
while IFS='|' read -r gstformat format interlace props options; do
  n=$((n + 1))
  jobs+=(+ make "$format" $w $h 8 "$work/in$n.raw" + wrap "$format" $w $h "$interlace" "$work/in$n.raw" "$work/in$n.y4m")
done <<<"$cases"
python3 scripts/package/rawclip.py "${jobs[@]}"

"$prefix/bin/noctavel" -q --threads 2 --size ${w}x$h "$work/in.ycraw" "$work/tool.ycraw"
"$work/ycraw_denoise" $w $h "$work/in.ycraw" "$work/example.ycraw"
cmp "$work/tool.ycraw" "$work/example.ycraw" || fail "ycraw_denoise (pkg-config) differs from the tool"
"$work/findpkg/build/ycraw_denoise" $w $h "$work/in.ycraw" "$work/example2.ycraw"
cmp "$work/tool.ycraw" "$work/example2.ycraw" || fail "ycraw_denoise (find_package) differs from the tool"
echo "  ycraw_denoise, built with pkg-config and with find_package: the tool's $(stat -c %s "$work/tool.ycraw") bytes"

echo "--- the GStreamer element from the installed prefix"
export GST_PLUGIN_PATH=$libdir/gstreamer-1.0
export GST_REGISTRY=$work/gst-registry.bin
gst-inspect-1.0 noctavel >/dev/null || fail "GStreamer does not find the noctavel element"
n=0
jobs=()
while IFS='|' read -r gstformat format interlace props options; do
  n=$((n + 1))
  parse="rawvideoparse width=$w height=$h format=$gstformat"
  [ "$interlace" = p ] || parse="$parse interlaced=true top-field-first=$([ "$interlace" = t ] && echo true || echo false)"
  gst-launch-1.0 -q filesrc location="$work/in$n.raw" ! $parse ! noctavel $props \
    ! filesink location="$work/gst$n.raw" || fail "the pipeline failed on $gstformat"
  "$prefix/bin/noctavel" -q --threads 2 $options "$work/in$n.y4m" "$work/tool$n.y4m"
  jobs+=(unwrap "$work/tool$n.y4m" "$work/tool$n.raw" +)
done <<<"$cases"
python3 scripts/package/rawclip.py "${jobs[@]}"
n=0
while IFS='|' read -r gstformat format interlace props options; do
  n=$((n + 1))
  cmp -s "$work/tool$n.raw" "$work/gst$n.raw" || fail "noctavel $props on $gstformat ($interlace) differs from the tool"
  echo "  $gstformat ($interlace) $props: the tool's $(stat -c %s "$work/gst$n.raw") bytes"
done <<<"$cases"
# Live: the latency reported is the frames held, and every frame leaves
# with the timestamps and flags it came with (identity shows them before the
# element, the sink after it).
for props in "frame=2" "frame=2 dot-interference=true"; do
  log=$(GST_DEBUG=noctavel:5 gst-launch-1.0 -v videotestsrc is-live=true num-buffers=6 \
          ! video/x-raw,format=I420,width=64,height=48,framerate=25/1 ! identity name=before silent=false \
          ! noctavel $props ! fakesink name=after silent=false 2>&1) || fail "the live pipeline failed"
  want=$([ "$props" = frame=2 ] && echo "2 frames, 0:00:00.080000000" || echo "3 frames, 0:00:00.120000000")
  grep -q "latency: $want" <<<"$log" || fail "noctavel $props does not report a latency of $want"
  stamps() { grep "$1: last-message = chain" <<<"$log" | grep -o 'pts: .*, offset:\|flags: [^,]*' | tr '\n' ' '; }
  [ "$(stamps GstIdentity:before)" = "$(stamps GstFakeSink:after)" ] && [ "$(grep -c 'GstFakeSink:after: last-message = chain' <<<"$log")" -eq 6 ] \
    || fail "noctavel $props: in [$(stamps GstIdentity:before)], out [$(stamps GstFakeSink:after)]"
  echo "  live, $props: latency $want; six frames out with their timestamps and flags"
done

echo "--- the Debian package"
(cd "$BUILD" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$BUILD"/package/noctavel_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ print ($(NF-1) == "->") ? $(NF-2) : $NF }')
for f in ./usr/bin/noctavel ./usr/share/man/man1/noctavel.1.gz ./usr/include/noctavel.h \
         "./usr/lib/$multiarch/libnoctavel.so.0" "./usr/lib/$multiarch/pkgconfig/noctavel.pc" \
         "./usr/lib/$multiarch/cmake/Noctavel/NoctavelConfig.cmake" \
         "./usr/lib/$multiarch/gstreamer-1.0/libgstnoctavel.so"; do
  grep -qx -- "$f" <<<"$contents" || fail "$deb holds no $f"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/lib/$multiarch/pkgconfig/noctavel.pc" | grep -qx 'prefix=/usr' \
  || fail "the package's noctavel.pc does not name the prefix /usr"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libavformat libgstreamer1.0-0; do
  grep -q "$d" <<<"$depends" || fail "$deb does not depend on $d: $depends"
done
echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Architecture), $(wc -l <<<"$contents") entries"
echo "  Depends: $depends"
