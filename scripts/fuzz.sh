#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# each one for SECONDS (default 20), starting from its seed corpus in
# fuzz/corpus/<target>. The targets are the tests of the CTest label "fuzz"
# (fuzz/CMakeLists.txt defines them; fuzz/run_target.sh runs one). Any
# finding fails the run; the input that caused it is left in
# build-fuzz/findings/<target>/ and should become a regression case (copied
# into fuzz/corpus/<target>/ once the fault is fixed).
#
#   bash scripts/fuzz.sh          # the short run of the test command
#   bash scripts/fuzz.sh 600      # a longer run
#   FUZZ_TARGETS="ricerche cripta" bash scripts/fuzz.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-20}
BUILD=${FUZZ_BUILD:-build-fuzz}
JOBS=${FUZZ_JOBS:-$(nproc)}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANO_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

select=(-L '^fuzz$')
if [ -n "${FUZZ_TARGETS:-}" ]; then
  select+=(-R "^($(echo $FUZZ_TARGETS | tr ' ' '|'))_fuzz\$")
fi

mkdir -p "$BUILD/logs"
rm -f "$BUILD"/logs/*.result
log="$BUILD/logs/ctest.log"
# Each target may run its whole time and then some to start and stop.
FUZZ_SECONDS=$SECONDS_EACH ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure \
  --timeout $((SECONDS_EACH + 300)) "${select[@]}" 2>&1 | tee "$log" || true
cat "$BUILD"/logs/*.result 2>/dev/null || true

line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
if [ -z "$line" ]; then
  echo "fuzz: 0 passed, 1 failed (no fuzz target ran)"
  exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
echo "fuzz: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
