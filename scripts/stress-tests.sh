#!/usr/bin/env bash
# Repeats the tests that run threads against each other (CTest labels
# "threads" and "threads-db") in one stage of the test command, beside a CPU
# load that keeps every core busy, until one fails or each has run REPEAT
# times: the way a test that depends on timing shows itself. Stage "full"
# runs the whole test command (scripts/test-all.sh) once beside the same load.
#
#   bash scripts/stress-tests.sh plain|asan|tsan|full [REPEAT] [CTEST_ARGS...]
#   make stress-test STAGE=tsan REPEAT=10
#
# The load competes with the tests as an ordinary program does: one busy loop
# per core at nice 0 (STRESS_NICE changes that), not a load that only takes
# what the tests leave.
#
# The stage's build is made (or brought up to date) first: plain in build,
# the sanitizer ones in build-asan and build-tsan, configured as the test
# command configures them. The load is bounded: it ends with the run, and
# after STRESS_LIMIT seconds (default 7200) at the latest.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

stage=${1:-plain}
repeat=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
JOBS=${JOBS:-$(nproc)}
limit=${STRESS_LIMIT:-7200}

case "$stage" in
  plain) dir=${BUILD:-build}; cmake --build "$dir" -j "$JOBS" --target threaded_tests || exit 1 ;;
  asan|tsan)
    dir=build-$stage
    stage_configure "$stage" "$dir" && cmake --build "$dir" -j "$JOBS" --target threaded_tests || exit 1
    ;;
  full) cmake --build "${BUILD:-build}" -j "$JOBS" || exit 1 ;;
  *) echo "usage: stress-tests.sh plain|asan|tsan|full [REPEAT] [CTEST_ARGS...]" >&2; exit 2 ;;
esac

# One busy loop per core, competing with the tests.
load=()
for _ in $(seq "$(nproc)"); do
  nice -n "${STRESS_NICE:-0}" timeout "$limit" sh -c 'while :; do :; done' &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null; wait 2>/dev/null' EXIT

if [ "$stage" = full ]; then
  echo "=== the whole test command beside $(nproc) busy loops at nice ${STRESS_NICE:-0}"
  start=$(date +%s)
  BUILD=${BUILD:-build} JOBS=$JOBS bash scripts/test-all.sh
  status=$?
  echo "=== full: $(( $(date +%s) - start )) s"
  exit $status
fi
[ "$stage" = asan ] && ulimit -s 65536 2>/dev/null
status=0
for label in threads threads-db; do
  case "$stage" in
    asan) stage_env asan ;;
    tsan) stage_env "$([ $label = threads ] && echo tsan || echo tsan-db)" ;;
  esac
  echo "=== $stage, label $label, up to $repeat runs each, $(nproc) busy loops at nice ${STRESS_NICE:-0}"
  start=$(date +%s)
  (cd "$dir" && ctest -L "^$label\$" -j "$JOBS" --timeout 600 --repeat "until-fail:$repeat" \
     --output-on-failure "$@") || status=1
  echo "=== $stage, label $label: $(( $(date +%s) - start )) s"
done
exit $status
