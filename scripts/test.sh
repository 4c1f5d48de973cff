#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test, in a normal and in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# intercept_tls_get_addr=0: g++ 12's runtime can take a dynamic TLS block for an old glibc
# header and crash its leak tracer at exit ("Tracer caught signal 11"), a false failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

for kind in release asan; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)"
done
if [ -x fuzz/run-corpus.sh ]; then
  echo "== fuzz targets over their corpora"
  fuzz/run-corpus.sh
fi
echo "All tests passed."
