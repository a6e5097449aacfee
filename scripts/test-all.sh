#!/usr/bin/env bash
# The test command's stages after the plain build:
#   1. the whole suite of the plain build;
#   2. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the tests that run threads against each other under ThreadSanitizer
#      (CTest labels "threads" and "threads-db", tests/CMakeLists.txt);
#   4. the product's libraries and executables built with clang, whose
#      thread-safety analysis checks the lock annotations (no tests run);
#   5. every fuzz target for a short time (CTest label "fuzz", scripts/fuzz.sh).
# Each sanitizer build has its own directory. Any sanitizer report fails the
# test that caused it. Every stage runs even when an earlier one failed; the
# last line adds up all of them.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

# The environment of a machine that has never seen the project: the system's
# own programs first (a python3 shim or a tool in a user's directory is not
# what the tests are about), whatever PATH the caller had.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# As root, scripts/deps.sh has installed every tool the tests drive: a test
# that finds one missing fails instead of skipping (tests/support/skips.sh,
# tests/support/required_tool.h). Tests skip only for what the machine
# cannot change (not root, no namespaces).
[ "$(id -u)" = 0 ] && export CORVANO_TOOLS_REQUIRED=1

BUILD=${BUILD:-build}
ASAN_BUILD=${ASAN_BUILD:-build-asan}
TSAN_BUILD=${TSAN_BUILD:-build-tsan}
CLANG_BUILD=${CLANG_BUILD:-build-clang}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-$(nproc)}
# The two services, their tools and the client library, without tests, for the clang stage (the
# bridge simulators are built with GCC-only flags).
CLANG_TARGETS="VrexWsService Lunvek vrexctl registry-sim corvano_client"

passed=0
failed=0
stages=()

# Runs ctest in a build directory and adds its counts to the totals. Tests
# that skipped themselves count as passed by ctest; their names and the
# reasons they gave go into the stage's line of the summary (from ctest's
# JUnit report, which keeps every test's output), so a run shows what it did
# not check and why.
run_ctest() {
  local label=$1 dir=$2
  shift 2
  local log="$dir/ctest-$label.log" report
  report="$(cd "$dir" && pwd)/ctest-$label.xml"
  rm -f "$report"
  (cd "$dir" && ctest --output-on-failure --output-junit "$report" -j "$JOBS" --timeout 600 "$@") 2>&1 | tee "$log"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo "$label: ctest gave no summary"
    failed=$((failed + 1))
    stages+=("$label: no result")
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  local skipped=""
  [ -f "$report" ] && skipped=$(/usr/bin/python3 scripts/skip_reasons.py "$report" | sort -u)
  if [ -n "$skipped" ]; then
    stages+=("$label: $((total - bad)) passed ($(wc -l <<<"$skipped") of them skipped: $(paste -sd ';' <<<"$skipped" | sed 's/;/; /g')), $bad failed")
  else
    stages+=("$label: $((total - bad)) passed, $bad failed")
  fi
}

# Each stage's start, with the seconds since the test command began (the
# plain build before this script is not counted), and the stages' times in
# the summary.
stage_times=()
stage_name=""
stage_began=$SECONDS
begin_stage() {
  [ -n "$stage_name" ] && stage_times+=("$stage_name $((SECONDS - stage_began)) s")
  stage_name=$1
  stage_began=$SECONDS
  shift
  echo "=== [${SECONDS}s] $*"
}

build_failed() {
  echo "$1: build failed"
  failed=$((failed + 1))
  stages+=("$1: build failed")
}

begin_stage package "Debian package ($BUILD), for the test that unpacks and runs it"
if ! (cd "$BUILD" && cpack -G DEB >package.log 2>&1); then
  tail -20 "$BUILD/package.log"
  build_failed package
fi

begin_stage plain "plain build: whole suite"
run_ctest plain "$BUILD"

begin_stage asan "ASan + UBSan: whole suite ($ASAN_BUILD)"
stage_env asan
if stage_configure asan "$ASAN_BUILD" &&
   cmake --build "$ASAN_BUILD" -j "$JOBS" >"$ASAN_BUILD/build.log" 2>&1; then
  # Instrumented frames are several times larger: std::regex, which recurses
  # once per character, needs more than the default 8 MiB on long log texts.
  ulimit -s 65536 2>/dev/null || true
  # Left out here: the fault cases that exhaust the process's own resources
  # (a file-size limit standing in for a full disk, a thousand connection
  # threads). The sanitizer's own memory and stack use changes what runs out
  # first; the plain stage runs them.
  # The second runs of the front-end and gateway suites against a Firebird
  # server are left out here too (the same code as their embedded runs, over
  # the server's wire; the plain stage runs them), to keep the stage short.
  # Both are CTest labels, set where the tests are defined.
  # The tests of the Debian package are left out too: the package is the
  # plain build's (the stage builds none).
  run_ctest asan "$ASAN_BUILD" -LE '^(resource-exhaustion|firebird-server|package)$'

else
  tail -40 "$ASAN_BUILD/build.log" 2>/dev/null
  build_failed asan
fi
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

begin_stage tsan "TSan: concurrency tests ($TSAN_BUILD)"
stage_env tsan
if stage_configure tsan "$TSAN_BUILD" &&
   cmake --build "$TSAN_BUILD" -j "$JOBS" --target threaded_tests >"$TSAN_BUILD/build.log" 2>&1; then
  # threaded_tests: the executables that hold tests of these labels.
  run_ctest tsan "$TSAN_BUILD" -L '^threads$'
  stage_env tsan-db
  run_ctest tsan-db "$TSAN_BUILD" -L '^threads-db$'
else
  tail -40 "$TSAN_BUILD/build.log" 2>/dev/null
  build_failed tsan
fi
unset TSAN_OPTIONS

begin_stage clang "clang: thread-safety analysis of the product ($CLANG_BUILD)"
if stage_configure clang "$CLANG_BUILD" &&
   cmake --build "$CLANG_BUILD" -j "$JOBS" --target $CLANG_TARGETS >"$CLANG_BUILD/build.log" 2>&1; then
  passed=$((passed + 1))
  stages+=("clang: product built, thread-safety analysis clean")
else
  grep -E 'error|warning' "$CLANG_BUILD/build.log" 2>/dev/null | head -40
  build_failed clang
fi

begin_stage fuzz "fuzz targets, ${FUZZ_SECONDS}s each"
fuzzlog=$(mktemp)
bash scripts/fuzz.sh "$FUZZ_SECONDS" 2>&1 | tee "$fuzzlog"
fline=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$fuzzlog" | tail -1)
rm -f "$fuzzlog"
if [ -n "$fline" ]; then
  fp=$(sed -E 's/^fuzz: ([0-9]+) passed, ([0-9]+) failed.*/\1/' <<<"$fline")
  ff=$(sed -E 's/^fuzz: ([0-9]+) passed, ([0-9]+) failed.*/\2/' <<<"$fline")
  passed=$((passed + fp))
  failed=$((failed + ff))
  stages+=("fuzz: $fp passed, $ff failed")
else
  build_failed fuzz
fi

# What failed, once more at the end where a short excerpt of the run still
# shows it: each failed test's assertion lines and sanitizer reports, from the
# stage logs (which hold a test's output only when it failed).
logs=()
for f in "$BUILD/ctest-plain.log" "$ASAN_BUILD/ctest-asan.log" "$TSAN_BUILD/ctest-tsan.log" \
         "$TSAN_BUILD/ctest-tsan-db.log"; do
  [ -f "$f" ] && logs+=("$f")
done
if [ "$failed" -ne 0 ] && [ ${#logs[@]} -gt 0 ]; then
  echo "=== failures"
  grep -h -A4 -E ': Failure$|^(==[0-9]+==)?ERROR: AddressSanitizer|^WARNING: ThreadSanitizer|runtime error:|^FAIL: |^\[  FAILED  \] [A-Za-z]' \
    "${logs[@]}" | cut -c1-300 | head -120
fi

begin_stage "" "summary"
for s in "${stages[@]}"; do echo "  $s"; done
echo "  stage times (build and tests): ${stage_times[*]/%/;} after the plain build"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
