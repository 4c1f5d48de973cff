#!/usr/bin/env bash
# End-to-end benchmark: synthetic DEMs of SIZE x SIZE cells imported by the real host and
# plug-in, as tiled raw, tiled DEFLATE and stripped float32 GeoTIFFs and as an ESRI ASCII
# grid, each into .glb and .obj. One table: wall time, million cells per second, peak bytes
# per cell, the floor measured in the same run (reading the input's bytes plus writing a file
# of the model's size, synced to disk as the import's save is) and import / floor. The 4000
# size also runs with VENDRAL_THREADS=1 and 2 beside every core, and as three more rows of
# the tiled raw .glb: placed in degrees (transformed into the model's frame) and with
# MAXERROR = 0.1; then 16000 sections of 3 x 3 samples into .obj and .glb. Last, the memory
# figures beside their goals: the degrees and MAXERROR peaks against the plain import's, and
# the peak a small section adds.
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
  last_rss=$rss
}

# Peak resident kilobytes of an import of cfg into out, or nothing when it fails.
peak_kb() { # cfg out
  /usr/bin/time -v -o "$work/time.txt" "$dir/bin/vendral-import" --quiet "$1" "$2" >"$work/log.txt" 2>&1 || return 0
  rm -f "$2"
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}

# n ASCII grids of 3 x 3 samples a cell and a half apart, one section each; the peak of
# their import into .obj and .glb, and what a section adds to that of one section alone.
small_sections() { # n
  local n=$1 side i
  side=$(awk -v n="$n" 'BEGIN {s = int(sqrt(n)); if (s * s < n) s++; print s}')
  mkdir -p "$work/small"
  : > "$work/small.cfg"
  for ((i = 0; i < n; i++)); do
    printf 'ncols 3\nnrows 3\nxllcorner %d.%d\nyllcorner %d.%d\ncellsize 1\n1 2 3\n4 5 6\n7 8 9\n' \
      $((500000 + 3 * (i % side) / 2)) $((5 * (3 * (i % side) % 2))) $((5200000 + 3 * (i / side) / 2)) \
      $((5 * (3 * (i / side) % 2))) > "$work/small/g$i.asc"
    printf '[NEW]\nDIR = %s\nFILE = g%d.asc\nCORNERS = (0, 0) (2, 2)\nUTMZONE = 33N\n' "$work/small" "$i" >> "$work/small.cfg"
  done
  head -5 "$work/small.cfg" > "$work/one.cfg"
  local ext one all
  for ext in obj glb; do
    one=$(peak_kb "$work/one.cfg" "$work/out.$ext")
    all=$(peak_kb "$work/small.cfg" "$work/out.$ext")
    if [ -z "$one" ] || [ -z "$all" ]; then
      printf "  %d sections of 3 x 3 into .%s: failed\n" "$n" "$ext"
      continue
    fi
    printf "  %d sections of 3 x 3 into .%s: peak %d MiB, %.1f kB a section beyond one section's %d MiB\n" "$n" "$ext" \
      $((all / 1024)) "$(awk -v a="$all" -v o="$one" -v n="$n" 'BEGIN {print (a - o) * 1024 / n / 1000}')" $((one / 1024))
  done
  rm -rf "$work/small" "$work/small.cfg" "$work/one.cfg"
}

# A peak against another, beside the goal for their ratio.
ratio_line() { # label rss_kb base_kb goal
  if [ -z "$2" ] || [ -z "$3" ]; then
    printf "  %s: not measured\n" "$1"
    return
  fi
  awk -v label="$1" -v rss="$2" -v base="$3" -v goal="$4" -v cells=16000000 'BEGIN {
    r = rss / base
    printf "  %s: %.1f B/cell against %.1f, %.2fx (goal: at most %.2fx, %s)\n", label, rss * 1024 / cells,
      base * 1024 / cells, r, goal, r <= goal ? "met" : "NOT MET"
  }'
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
      last_rss=""
      import "$size" "$kind" "$file" "$ext" all
      [ "$kind" = tiled ] && [ "$size" = 4000 ] && eval "plain_${ext}_rss=\$last_rss"
      if [ "$kind" = tiled ] && [ "$size" = 4000 ]; then
        import "$size" "$kind" "$file" "$ext" 1
        import "$size" "$kind" "$file" "$ext" 2
      fi
    done
    if [ "$kind" = tiled ] && [ "$size" = 4000 ]; then
      last_rss=""
      import "$size" "$kind" "$file" glb all "MAXERROR = 0.1" "maxerror 0.1"
      maxerror_rss=$last_rss
      "$dir/bench/e2e-make-raster" "$file" "$size" "$size" 256 degrees
      last_rss=""
      import "$size" "$kind" "$file" glb all "" degrees
      degrees_rss=$last_rss
    fi
    rm -f "$file"
  done
done

if [ -n "${plain_glb_rss:-}" ]; then
  echo
  echo "memory, 4000 x 4000 into .glb, all threads:"
  ratio_line "placed in degrees against the projected import" "${degrees_rss:-}" "$plain_glb_rss" 1.15
  ratio_line "MAXERROR = 0.1 against the full import" "${maxerror_rss:-}" "$plain_glb_rss" 1.00
  small_sections 16000
fi
