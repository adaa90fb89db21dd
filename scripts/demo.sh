#!/bin/sh
# Runs subband_demo on the bundled samples in a scratch folder, build/demo/,
# and says where its six output files are.  PNG copies of the pictures are
# made too when ImageMagick is installed (`make demo` installs it).
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
program="$root/build/subband_demo"
demo="$root/build/demo"
if [ ! -x "$program" ]; then
  echo "demo: $program is missing; run 'make demo' (or build the subband_demo target)" >&2
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo"
cp data/test.wav data/test.pgm "$demo/"
cd "$demo"
"$program"
echo
echo "subband_demo wrote, in $demo:"
for f in wavelet.wav out.wav wavelet_separable.pgm separable.pgm wavelet.pgm out.pgm; do
  echo "  $f"
done
if command -v convert >/dev/null 2>&1; then
  for f in wavelet_separable wavelet separable out; do
    convert "$f.pgm" "$f.png"
  done
  echo "PNG copies of the pictures: wavelet_separable.png separable.png wavelet.png out.png"
fi
echo "Listen with: play $demo/out.wav (sox)"
