#!/usr/bin/env bash
# Geographic against projected: the same 4000 x 4000 DEM imported once in EPSG:4326 (each
# vertex transformed into the WGS 84 UTM frame) and once in its UTM zone (EPSG:32633, the
# plain-subtraction path). Prints wall time and peak memory of both and their ratios
# (goals: time within 2 times, peak memory within 1.2 times).
#   bench/crs/run.sh [SIZE]        (SIZE x SIZE cells, default 4000)
# Needs gdal_translate (gdal-bin) to stamp the systems on the raster, and GNU time.
# VENDRAL_BUILD_DIR chooses the release build tree (default: build); it is built when needed.
set -euo pipefail
cd "$(dirname "$0")/../.."
size=${1:-4000}
dir=${VENDRAL_BUILD_DIR:-build}
for tool in /usr/bin/time gdal_translate; do
  command -v "$tool" >/dev/null || { echo "bench/crs/run.sh needs $tool" >&2; exit 2; }
done
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target vendral-import e2e-make-raster --parallel "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/bench/e2e-make-raster" "$work/source.tif" "$size" "$size" 256
# The same samples twice: 5 m cells in UTM zone 33N, and cells of
# 0.0000625 by 0.0000450 degrees, about 4.7 m by 5 m at 47.6 degrees north, in EPSG:4326.
west_utm=380000; north_utm=5290000; cell=5
east_utm=$((west_utm + size * cell)); south_utm=$((north_utm - size * cell))
gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -a_srs EPSG:32633 \
  -a_ullr "$west_utm" "$north_utm" "$east_utm" "$south_utm" "$work/source.tif" "$work/utm.tif"
read -r west_deg north_deg east_deg south_deg < <(awk -v n="$size" 'BEGIN {
  printf "%.10f %.10f %.10f %.10f\n", 13.4, 47.75, 13.4 + n * 0.0000625, 47.75 - n * 0.0000450 }')
gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -a_srs EPSG:4326 \
  -a_ullr "$west_deg" "$north_deg" "$east_deg" "$south_deg" "$work/source.tif" "$work/geographic.tif"

last=$((size - 1))
run() { # name -> "seconds kilobytes"
  cat > "$work/$1.cfg" <<CFG
[NEW]
DIR = $work
FILE = $1.tif
CORNERS = (0, 0) ($last, $last)
UNIT = METER
CFG
  /usr/bin/time -v -o "$work/$1.time" "$dir/bin/vendral-import" --quiet "$work/$1.cfg" "$work/$1.glb" >/dev/null
  rm -f "$work/$1.glb"
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; w = s}
              /Maximum resident set size/ {m = $2} END {print w, m}' "$work/$1.time"
}
read -r utm_s utm_kb < <(run utm)
read -r geo_s geo_kb < <(run geographic)
awk -v size="$size" -v us="$utm_s" -v uk="$utm_kb" -v gs="$geo_s" -v gk="$geo_kb" 'BEGIN {
  printf "import of a %d x %d DEM: EPSG:32633 (frame system) against EPSG:4326 (transformed)\n", size, size
  printf "  EPSG:32633     %8.3f s  %8.1f MB peak\n", us, uk / 1024
  printf "  EPSG:4326      %8.3f s  %8.1f MB peak\n", gs, gk / 1024
  printf "  ratio          %8.2f x (goal <= 2)  %5.2f x (goal <= 1.2)\n", gs / us, gk / uk
}'
