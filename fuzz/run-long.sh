#!/usr/bin/env bash
# The search: runs each fuzz target for a bounded time and prints executions per second and
# coverage. fuzz/run-long.sh [seconds per target, default 60] [target ...]
# New inputs go to build-fuzz/work/<target>; copy the interesting ones into fuzz/corpus/.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
fuzz/build.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
for name in "${targets[@]}"; do
  work=build-fuzz/work/${name#fuzz_}
  mkdir -p "$work" build-fuzz/findings
  log=build-fuzz/work/${name#fuzz_}.log
  build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/findings/"$name"- -print_final_stats=1 \
    "$work" "fuzz/corpus/${name#fuzz_}" >"$log" 2>&1 || echo "!! $name stopped with a finding: see $log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  echo "$name: ${seconds}s, $runs executions, $rate exec/s, coverage $cov edges, $ft features"
done
