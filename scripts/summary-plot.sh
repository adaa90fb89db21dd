#!/bin/sh
# Draws docs/sbmark-summary.png, the threshold plot of the README, from the
# fixture logs of sbmark-summary's tests: runs build/sbmark-summary on them
# (results in build/summary-fixtures/) and renders its SVG with rsvg-convert
# (Debian librsvg2-bin).
set -e
cd "$(dirname "$0")/.."
program=build/sbmark-summary
if [ ! -x "$program" ]; then
  echo "summary-plot: $program is missing; build the sbmark-summary target" >&2
  exit 1
fi
if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "summary-plot: rsvg-convert is missing (Debian: librsvg2-bin)" >&2
  exit 1
fi
out="$(pwd)/build/summary-fixtures"
(cd apps/sbmark_summary/tests && "../../../$program" -o "$out" fixtures)
rsvg-convert -o docs/sbmark-summary.png "$out/thresholds.svg"
echo "docs/sbmark-summary.png drawn from $out/thresholds.svg"
