#!/usr/bin/env bash
# Regression run: every fuzz target over its committed corpus (seconds, no search).
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
fuzz/build.sh
# intercept_tls_get_addr=0: g++ 12's runtime can take a dynamic TLS block for an old glibc
# header and crash its leak tracer at exit ("Tracer caught signal 11"), a false failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  corpus=fuzz/corpus/${name#fuzz_}
  corpus=${corpus%_threads} # a threaded variant shares its target's corpus
  [ -d "$corpus" ] || continue
  echo "-- $name over $corpus ($(ls "$corpus" | wc -l) inputs)"
  mkdir -p build-fuzz/findings
  # A slow input is written out too: into the build tree, not the checkout.
  build-fuzz/fuzz/"$name" -runs=0 -timeout=20 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/findings/"$name"- "$corpus" 2>&1 | tail -n 2
done
