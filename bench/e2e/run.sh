#!/usr/bin/env bash
# End-to-end benchmark: synthetic DEMs of SIZE x SIZE cells imported by the real host and
# plug-in, as tiled raw, tiled DEFLATE and stripped float32 GeoTIFFs and as an ESRI ASCII
# grid, each into .glb and .obj. One table: wall time, million cells per second, peak bytes
# per cell, the floor measured in the same run (reading the input's bytes plus writing a file
# of the model's size, synced to disk as the import's save is) and import / floor. The 4000
# size also runs with VENDRAL_THREADS=1 and 2 beside every core, and as three more rows of
# the tiled raw .glb: placed in degrees (transformed into the model's frame), with
# MAXERROR = 0.1, and its peak memory beside the plain import's.
#   bench/e2e/run.sh [SIZE ...]     (default: 1000 4000 8000 16000)
# A size is skipped, with the reason, when the machine lacks the memory or disk for it.
# VENDRAL_BUILD_DIR chooses the release build tree (default: build); it is built when needed.
# VENDRAL_BENCH_DIR chooses where the inputs and outputs go (default: /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VENDRAL_BUILD_DIR:-build}
if [ ! -x /usr/bin/time ]; then
  echo "bench/e2e/run.sh needs GNU time (/usr/bin/time, Debian package 'time')" >&2
  exit 2
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target vendral-import e2e-make-raster e2e-floor \
  --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null

sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 4000 8000 16000)
work=$(mktemp -d "${VENDRAL_BENCH_DIR:-/tmp}/vendral-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

row() { # size input output threads wall_s rss_kb floor_s (or a note in place of the figures)
  awk -v size="$1" -v input="$2" -v out="$3" -v threads="$4" -v wall="$5" -v rss="$6" -v floor="$7" 'BEGIN {
    cells = size * size
    if (wall == "-") { printf "%6d  %-13s %-5s %7s  %s\n", size, input, out, threads, rss; exit }
    printf "%6d  %-13s %-5s %7s %8.2f %9.2f %8.1f %8.2f %7.2f\n", size, input, out, threads, wall,
      cells / wall / 1e6, rss * 1024 / cells, floor, wall / floor
  }'
}

# Runs one import; prints its row.
import() { # size kind input_file output threads [extra section key [label]]
  local size=$1 kind=$2 file=$3 ext=$4 threads=$5 extra=${6:-} label cells=$(($1 * $1))
  case "$kind" in
    tiled) label="tiled raw" ;; deflate) label="tiled DEFLATE" ;; *) label=$kind ;;
  esac
  [ -n "${7:-}" ] && label=$7
  local last=$((size - 1)) zone=""
  [ "$kind" = ascii ] && zone="UTMZONE = 33N"
  cat > "$work/bench.cfg" <<CFG
[NEW]
DIR = $work
FILE = $(basename "$file")
CORNERS = (0, 0) ($last, $last)
UNIT = METER
$zone
$extra
CFG
  local threadsLabel=$threads env=()
  [ "$threads" = all ] && threadsLabel="all $cores" || env=(VENDRAL_THREADS="$threads")
  if ! env "${env[@]}" /usr/bin/time -v -o "$work/time.txt" "$dir/bin/vendral-import" --quiet "$work/bench.cfg" \
       "$work/out.$ext" >"$work/log.txt" 2>&1; then
    local why="failed"
    [ "$kind" = stripped ] && why="not supported (stripped input does not import yet)"
    grep -q "more than the 4 GiB" "$work/log.txt" && why="refused before the build: more than the 4 GiB a .glb holds"
    row "$size" "$label" ".$ext" "$threadsLabel" - "$why" -
    rm -f "$work/out.$ext"
    return
  fi
  local wall rss out_bytes floor
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  out_bytes=$(stat -c %s "$work/out.$ext")
  rm -f "$work/out.$ext"
  if [ "$out_bytes" -lt "$cells" ]; then # a model without the terrain
    local why="no terrain in the model"
    [ "$kind" = stripped ] && why="not supported (stripped input does not import yet)"
    row "$size" "$label" ".$ext" "$threadsLabel" - "$why" -
    return
  fi
  floor=$("$dir/bench/e2e-floor" "$file" "$work/floor.bin" "$out_bytes")
  rm -f "$work/floor.bin"
  row "$size" "$label" ".$ext" "$threadsLabel" "$wall" "$rss" "$floor"
}

printf "%6s  %-13s %-5s %7s %8s %9s %8s %8s %7s\n" size input out threads "wall s" "Mcells/s" "B/cell" "floor s" ratio
for size in "${sizes[@]}"; do
  cells=$((size * size))
  # The model takes some 60 bytes a cell, the heights 4 more; the .obj some 90 bytes a cell
  # on disk, the ASCII grid 8 and the floor's copy as much as the output again.
  need_mem_kb=$((cells * 70 / 1024))
  need_disk_kb=$((cells * 200 / 1024))
  avail_mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  avail_disk_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
  if [ "$need_mem_kb" -gt "$avail_mem_kb" ]; then
    printf "%6d  skipped: needs about %d MiB of memory, %d MiB available\n" "$size" $((need_mem_kb / 1024)) $((avail_mem_kb / 1024))
    continue
  fi
  if [ "$need_disk_kb" -gt "$avail_disk_kb" ]; then
    printf "%6d  skipped: needs about %d MiB of disk in %s, %d MiB free\n" "$size" $((need_disk_kb / 1024)) "$work" $((avail_disk_kb / 1024))
    continue
  fi
  for kind in tiled deflate stripped ascii; do
    file="$work/dem.tif"
    [ "$kind" = ascii ] && file="$work/dem.asc"
    "$dir/bench/e2e-make-raster" "$file" "$size" "$size" 256 "$kind"
    for ext in glb obj; do
      import "$size" "$kind" "$file" "$ext" all
      if [ "$kind" = tiled ] && [ "$size" = 4000 ]; then
        import "$size" "$kind" "$file" "$ext" 1
        import "$size" "$kind" "$file" "$ext" 2
      fi
    done
    if [ "$kind" = tiled ] && [ "$size" = 4000 ]; then
      import "$size" "$kind" "$file" glb all "MAXERROR = 0.1" "maxerror 0.1"
      "$dir/bench/e2e-make-raster" "$file" "$size" "$size" 256 degrees
      import "$size" "$kind" "$file" glb all "" degrees
    fi
    rm -f "$file"
  done
done
