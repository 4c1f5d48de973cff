#!/usr/bin/env bash
# End-to-end benchmark: a 4000 x 4000 tiled float32 GeoTIFF (16 million cells) imported into
# .glb by the real host and plug-in. Prints the wall time, million cells per second, peak
# bytes per cell, and the floor measured in the same run (reading the raster's bytes plus
# writing a file of the model's size, synced to disk as the import's save is).
#   bench/e2e/run.sh [SIZE]        (SIZE x SIZE cells, default 4000)
# VENDRAL_BUILD_DIR chooses the release build tree (default: build); it is built when needed.
set -euo pipefail
cd "$(dirname "$0")/../.."
size=${1:-4000}
dir=${VENDRAL_BUILD_DIR:-build}
if [ ! -x /usr/bin/time ]; then
  echo "bench/e2e/run.sh needs GNU time (/usr/bin/time, Debian package 'time')" >&2
  exit 2
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target vendral-import e2e-make-raster e2e-floor --parallel "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/bench/e2e-make-raster" "$work/dem.tif" "$size" "$size" 256
last=$((size - 1))
cat > "$work/bench.cfg" <<CFG
[NEW]
DIR = $work
FILE = dem.tif
CORNERS = (0, 0) ($last, $last)
UNIT = METER
CFG

/usr/bin/time -v -o "$work/time.txt" "$dir/bin/vendral-import" --quiet "$work/bench.cfg" "$work/out.glb" >/dev/null
cells=$((size * size))
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
out_bytes=$(stat -c %s "$work/out.glb")
raster_bytes=$(stat -c %s "$work/dem.tif")
rm -f "$work/out.glb"
floor=$("$dir/bench/e2e-floor" "$work/dem.tif" "$work/floor.bin" "$out_bytes")

awk -v cells="$cells" -v wall="$wall" -v rss="$rss_kb" -v floor="$floor" -v out="$out_bytes" -v raster="$raster_bytes" \
  -v size="$size" 'BEGIN {
  printf "end-to-end import of a %d x %d tiled float32 GeoTIFF (%.1f MB) into .glb (%.1f MB)\n", size, size, raster / 1e6, out / 1e6
  printf "  wall time            %8.3f s\n", wall
  printf "  throughput           %8.2f million cells/s\n", cells / wall / 1e6
  printf "  peak memory          %8.1f MB, %.1f bytes per cell (goal < 120)\n", rss / 1024, rss * 1024 / cells
  printf "  floor                %8.3f s (read + write + fsync); import / floor = %.2f (goal <= 3)\n", floor, wall / floor
}'
