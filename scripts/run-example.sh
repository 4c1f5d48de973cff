#!/usr/bin/env bash
# The main job: installs what is needed, builds the host and the plug-in when needed, and
# imports the example data (examples/example.cfg) into out/example.glb.
#   scripts/run-example.sh [--debug] [--options] [--quiet]   (options go to vendral-import)
# VENDRAL_BUILD_DIR chooses the build tree (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

dir=${VENDRAL_BUILD_DIR:-build}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Up to date in a moment when nothing changed.
cmake --build "$dir" --target vendral-import --parallel "$(nproc)" >/dev/null

mkdir -p out
status=0
"$dir/bin/vendral-import" "$@" examples/example.cfg out/example.glb || status=$?
if [ "$status" -eq 0 ]; then
  echo "The model is in $(pwd)/out/example.glb" >&2
fi
exit "$status"
