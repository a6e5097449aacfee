#!/usr/bin/env bash
# The CTest of one libFuzzer target (fuzz/CMakeLists.txt): runs it for
# FUZZ_SECONDS (default 20) from its seed corpus. New inputs go to a working
# corpus inside the build tree; the seeds in the source tree are only read.
# A finding fails the test; the input that caused it is left in
# <build>/findings/<name>/ and should become a regression case (copied into
# fuzz/corpus/<name>/ once the fault is fixed).
#
#   run_target.sh EXECUTABLE NAME SEED_CORPUS BUILD_DIR
set -uo pipefail
exe=$1 name=$2 seeds=$3 build=$4
seconds=${FUZZ_SECONDS:-20}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
log="$build/logs/$name.log"
# The one line scripts/fuzz.sh prints for this target after the run.
result="$build/logs/$name.result"
if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
      "$build/corpus/$name" "$seeds" >"$log" 2>&1; then
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  echo "fuzz $name: ok, $runs runs in ${seconds}s" | tee "$result"
else
  echo "fuzz $name: FINDING (see $log, input in $build/findings/$name/)" | tee "$result"
  grep -m1 -A25 -E '==ERROR|runtime error|deadly signal|Timeout|out-of-memory' "$log" || tail -30 "$log"
  exit 1
fi
