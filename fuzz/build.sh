#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVENDRAL_FUZZ=ON -DVENDRAL_TESTS=OFF -DVENDRAL_BENCH=OFF >/dev/null
shopt -s nullglob
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
[ ${#targets[@]} -gt 0 ] || exit 0
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"
