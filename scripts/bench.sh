#!/bin/sh
# Runs every benchmark program, single-threaded (threads_bench: at several
# thread counts), then the comparison scripts
# (which use Debian's Python with numpy and PyWavelets).
set -e
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  case $b in
    # Sets OpenBLAS's thread count itself, up to every core.
    */threads_bench) env -u OPENBLAS_NUM_THREADS "$b" --benchmark_min_time=0.2 "$@" ;;
    *) "$b" --benchmark_min_time=0.2 "$@" ;;
  esac
done
for s in bench/*.py; do
  [ -f "$s" ] || continue
  case $s in bench/_*) continue ;; esac  # modules the scripts import
  echo "== $s"
  /usr/bin/python3 "$s"
done
