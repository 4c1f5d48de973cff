#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVENDRAL_FUZZ=ON -DVENDRAL_TESTS=OFF -DVENDRAL_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target $(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
