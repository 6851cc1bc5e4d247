#!/usr/bin/env bash
# Sets everything up, builds the seven programs, makes the built-in sample
# images and converts them into movies under demo-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAGWRIGHT_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

out=$PWD/demo-out
samples=$out/samples
rm -rf "$out"
mkdir -p "$samples"
for gen in tools/make-samples-*.sh; do
  sh "$gen" "$samples/$(basename "$gen" .sh | sed 's/make-samples-//')" >/dev/null
done

bin=$PWD/$build/src
made=()
convert_with() {  # name, program, arguments...
  local name=$1 program=$2
  shift 2
  "$bin/$program/$program" "$@" -o "$out/$name"
  made+=("$out/$name")
}

jpg=$samples/jpeg
convert_with slides.swf photoreel -r 1 -q 75 "$jpg"/frame1.jpg "$jpg"/frame2.jpg -q 40 "$jpg"/frame3 "$jpg"/grey "$jpg"/cmyk.jpg
convert_with slides-video.swf photoreel -m -r 4 -q 60 "$jpg"/frame1 "$jpg"/frame2 "$jpg"/frame3 "$jpg"/frame4
convert_with pictures.swf pixelreel -z "$samples"/png/*.png
if [ -x "$bin/indexreel/indexreel" ]; then
  convert_with animation.swf indexreel "$samples"/gif/*.gif
fi

echo
echo "Movies written:"
for m in "${made[@]}"; do
  printf '  %s (%s bytes)\n' "$m" "$(stat -c %s "$m")"
done
echo "Sample images: $samples"
