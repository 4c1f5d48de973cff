#!/usr/bin/env bash
# Drape benchmark: a DEM of DEM x DEM cells (tiled float32 GeoTIFF, UTM) imported plain and
# with an orthophoto of ORTHO x ORTHO pixels (JPEG-in-TIFF, EPSG:3857) draped, both into .glb
# through the real host, beside the time gdal_translate takes to read the photo once. Prints
# wall time and peak memory of each and the two ratios the drape is held to: draped time
# against plain time plus gdal_translate's, and draped peak memory against plain's.
#   bench/drape/run.sh [DEM [ORTHO]]     (default: 4000 16000)
# VENDRAL_BUILD_DIR chooses the release build tree (default: build); VENDRAL_BENCH_DIR where
# the inputs go (default: /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VENDRAL_BUILD_DIR:-build}
dem=${1:-4000}
ortho=${2:-16000}
for tool in /usr/bin/time gdal_translate; do
  command -v "$tool" >/dev/null || { echo "bench/drape/run.sh needs $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done
/usr/bin/python3 -c 'import osgeo.gdal' 2>/dev/null || { echo "bench/drape/run.sh needs python3-gdal" >&2; exit 2; }
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target vendral-import e2e-make-raster --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
work=$(mktemp -d "${VENDRAL_BENCH_DIR:-/tmp}/vendral-drape.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making a $dem x $dem DEM and a $ortho x $ortho orthophoto..." >&2
"$dir/bench/e2e-make-raster" "$work/dem.tif" "$dem" "$dem" 256 tiled
/usr/bin/python3 bench/drape/make_ortho.py "$work/dem.tif" "$ortho" "$work/ortho.tif"

measure() { # label command...: prints "label wall_s peak_MiB"
  local label=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
  awk -v label="$label" -F': ' '
    /Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]}
    /Maximum resident set size/ {rss = $2}
    END {printf "%s %.2f %.0f\n", label, s, rss / 1024}' "$work/time.txt"
}

# Reading the photo once: gdal_translate decodes every tile and writes them raw to a file
# in the same folder.
gdal=$(measure gdal_translate gdal_translate -q -of GTiff -co TILED=YES "$work/ortho.tif" "$work/raw.tif")
rm -f "$work/raw.tif"
plain=$(measure plain "$dir/bin/vendral-import" --quiet --utmzone 33N "$work/dem.tif" "$work/plain.glb")
draped=$(measure draped "$dir/bin/vendral-import" --quiet --utmzone 33N --image "$work/ortho.tif" "$work/dem.tif" \
  "$work/draped.glb")
one=$(VENDRAL_THREADS=1 measure "draped, 1 thread" "$dir/bin/vendral-import" --quiet --utmzone 33N --image \
  "$work/ortho.tif" "$work/dem.tif" "$work/draped1.glb")
same=no
cmp -s "$work/draped.glb" "$work/draped1.glb" && same=yes
plainBytes=$(stat -c %s "$work/plain.glb")
drapedBytes=$(stat -c %s "$work/draped.glb")

printf "%-18s %8s %10s\n" run "wall s" "peak MiB"
for r in "$gdal" "$plain" "$draped" "$one"; do
  echo "$r" | awk '{label = $1; for (i = 2; i < NF - 1; i++) label = label " " $i; printf "%-18s %8.2f %10.0f\n", label, $(NF - 1), $NF}'
done
echo "$gdal $plain $draped" | awk -v same="$same" -v pb="$plainBytes" -v db="$drapedBytes" '{
  g = $2; p = $5; pm = $6; d = $8; dm = $9
  printf "draped / (plain + gdal_translate): %.2f (goal: at most 2)\n", d / (p + g)
  printf "draped peak / plain peak:          %.2f (goal: at most 1.3)\n", dm / pm
  printf "model: %.0f MiB plain, %.0f MiB draped; 1 thread and all the same bytes: %s\n", pb / 1048576, db / 1048576, same
}'
