#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# each one for SECONDS (default 20), starting from its seed corpus in
# fuzz/corpus/<target>. Any finding fails the run; the input that caused it is
# left in build-fuzz/findings/<target>/ and should become a regression case
# (copied into fuzz/corpus/<target>/ once the fault is fixed).
#
#   bash scripts/fuzz.sh          # the short run of the test command
#   bash scripts/fuzz.sh 600      # a longer run
#   FUZZ_TARGETS="ricerche cripta" bash scripts/fuzz.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-20}
BUILD=${FUZZ_BUILD:-build-fuzz}
JOBS=${FUZZ_JOBS:-$(nproc)}
TARGETS=${FUZZ_TARGETS:-"frame_reader ricerche soap_response registry_answer delete_list leggi_data cripta"}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANO_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1
  # New inputs go to a working corpus inside the build tree; the seeds in the
  # source tree are only read.
  mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t" "$BUILD/logs"
  if "$BUILD/bin/${t}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" \
        "$BUILD/corpus/$t" "fuzz/corpus/$t" >"$BUILD/logs/$t.log" 2>&1; then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $t: ok, $runs runs in ${SECONDS_EACH}s"
  else
    echo "fuzz $t: FINDING (see $BUILD/logs/$t.log, input in $BUILD/findings/$t/)"
    grep -m1 -A25 -E '==ERROR|runtime error|deadly signal|Timeout|out-of-memory' "$BUILD/logs/$t.log" || tail -30 "$BUILD/logs/$t.log"
    return 1
  fi
}

failed=0
pids=()
names=()
for t in $TARGETS; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done

total=$(echo $TARGETS | wc -w)
echo "fuzz: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
