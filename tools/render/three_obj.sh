#!/usr/bin/env bash
# Renders an .obj through three.js's OBJLoader in headless Chromium: three_obj.sh MODEL.obj OUT.png
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
model=$(realpath "$1")
out=$(realpath -m "$2")
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
chromium --headless --no-sandbox --disable-gpu-sandbox --use-angle=swiftshader --enable-unsafe-swiftshader \
  --allow-file-access-from-files --user-data-dir="$profile" --window-size=800,500 \
  --virtual-time-budget=20000 --screenshot="$out" "file://$here/three_obj.html?model=file://$model" 2>/dev/null
