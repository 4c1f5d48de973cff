#!/usr/bin/env bash
# The main job: installs what is needed, builds the host and the plug-in when needed, and
# imports the example data (examples/example.cfg) into out/example.glb, its orthophoto draped,
# with a picture of it from above in out/example.png.
#   scripts/run-example.sh [--debug] [--options] [--quiet]   (options go to vendral-import)
# VENDRAL_BUILD_DIR chooses the build tree (default: build). One line per step on standard
# error; what the package managers and the build print goes to out/run-example.log, which is
# shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p out
log=out/run-example.log
: >"$log"

# step MESSAGE COMMAND...: runs the command with its output in the log.
step() {
  local message=$1
  shift
  echo "$message" >&2
  if ! "$@" >>"$log" 2>&1; then
    echo "run-example: that step failed; its output ($(pwd)/$log):" >&2
    cat "$log" >&2
    exit 1
  fi
}

build() {
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # Up to date in a moment when nothing changed.
  cmake --build "$dir" --target vendral-import --parallel "$(nproc)"
}

dir=${VENDRAL_BUILD_DIR:-build}
step "installing build packages..." scripts/setup.sh
step "building..." build

echo "importing..." >&2
status=0
"$dir/bin/vendral-import" --preview out/example.png "$@" examples/example.cfg out/example.glb || status=$?
if [ "$status" -eq 0 ]; then
  echo "The model is in $(pwd)/out/example.glb, its preview in $(pwd)/out/example.png" >&2
fi
exit "$status"
