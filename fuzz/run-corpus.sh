#!/usr/bin/env bash
# Regression run: every fuzz target over its committed corpus (seconds, no search).
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
fuzz/build.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  corpus=fuzz/corpus/${name#fuzz_}
  corpus=${corpus%_threads} # a threaded variant shares its target's corpus
  [ -d "$corpus" ] || continue
  echo "-- $name over $corpus ($(ls "$corpus" | wc -l) inputs)"
  build-fuzz/fuzz/"$name" -runs=0 -timeout=20 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 2
done
