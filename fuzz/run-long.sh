#!/usr/bin/env bash
# The search: runs each fuzz target for a bounded time and prints executions per second and
# coverage. fuzz/run-long.sh [seconds per target, default 60] [target ...]
# FUZZ_FORK=N searches with N child processes that go on past a finding (each one is saved
# under build-fuzz/findings/); without it the search stops at the first finding.
# FUZZ_EXTRA adds options for libFuzzer.
# New inputs go to build-fuzz/work/<target>; copy the interesting ones into fuzz/corpus/.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
[ -n "${FUZZ_NO_BUILD:-}" ] || fuzz/build.sh
# The targets write their inputs to files: a memory file system keeps that cheap.
[ -d /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
# intercept_tls_get_addr=0: g++ 12's runtime can take a dynamic TLS block for an old glibc
# header and crash its leak tracer at exit ("Tracer caught signal 11"), a false failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
mode=()
if [ -n "${FUZZ_FORK:-}" ]; then
  mode=(-fork="$FUZZ_FORK" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi
for name in "${targets[@]}"; do
  work=build-fuzz/work/${name#fuzz_}
  corpus=fuzz/corpus/${name#fuzz_}
  corpus=${corpus%_threads} # a threaded variant shares its target's corpus
  mkdir -p "$work" build-fuzz/findings
  log=build-fuzz/work/${name#fuzz_}.log
  build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 "${mode[@]}" \
    -artifact_prefix=build-fuzz/findings/"$name"- -print_final_stats=1 ${FUZZ_EXTRA:-} \
    "$work" "$corpus" >"$log" 2>&1 || echo "!! $name stopped with a finding: see $log"
  if [ ${#mode[@]} -gt 0 ]; then
    # Fork mode reports "#runs: cov: c ft: f corp: ... exec/s: r oom/timeout/crash: a/b/c".
    last=$(grep -a -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
    runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    # The line's exec/s is its last job's; the average is over the whole search.
    elapsed=$(grep -oE 'time: [0-9]+s' <<<"$last" | grep -oE '[0-9]+' || echo 0)
    rate=$(( ${elapsed:-0} > 0 ? ${runs:-0} / elapsed : 0 ))
    faults=$(grep -oE 'oom/timeout/crash: [0-9/]+' <<<"$last" || echo "")
  else
    runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    rate=$(grep -a -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    faults=""
  fi
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -a -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  echo "$name: ${seconds}s, ${runs:-0} executions, ${rate:-0} exec/s, coverage $cov edges, $ft features${faults:+, $faults}"
done
