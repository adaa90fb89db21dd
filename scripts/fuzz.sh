#!/bin/sh
# Runs every fuzz harness for a while (default 30 s each) on a scratch copy of
# its seed corpus, and reports how many inputs it executed.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ -n "$seconds" ] || seconds=30
found=0
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "== $name ($seconds s)"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 \
        -artifact_prefix=build-fuzz/ "$corpus" > "build-fuzz/$name.log" 2>&1; then
    tail -n 40 "build-fuzz/$name.log"
    found=1
  fi
  grep -E '^Done [0-9]+ runs' "build-fuzz/$name.log" || tail -n 3 "build-fuzz/$name.log"
done
exit $found
