#!/bin/sh
# Runs a short sbmark experiment on the bundled sample playlist, in
# build/experiment (the viewer reads intro.bmp and thanks.bmp from, and
# writes its logs and marked images to, the current directory).
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
run="$root/build/experiment"
mkdir -p "$run"
cp "$root"/data/sbmark/* "$run"/
cd "$run"
status=0
"$root/build/sbmark" playlist.txt || status=$?
echo
echo "sbmark ended with status $status; results in $run:"
ls -1 output_*.log outputRand_*.log marked_sb.* 2>/dev/null | tail -n 20 || true
exit $status
