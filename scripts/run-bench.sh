#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints one table of their figures. Not
# part of the tests. Each benchmark compares itself with a baseline measured
# in the same run and prints machine-readable lines
#   RESULT|row|measured|baseline|ratio|goal|holds
# which are collected here; the rest of its output goes to the detail log.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DETAIL="$ROOT/$BUILD/bench-detail.log"
RESULTS=$(mktemp)
trap 'rm -f "$RESULTS"' EXIT
: > "$DETAIL"

found=0
for b in "$ROOT/$BUILD"/bin/*_bench; do
  [ -x "$b" ] || continue
  found=1
  name=$(basename "$b")
  echo "== $name" | tee -a "$DETAIL"
  start=$(date +%s)
  set +e
  "$b" --benchmark_color=false 2>> "$DETAIL" | tee -a "$DETAIL" | grep '^RESULT|' >> "$RESULTS"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" != 0 ]; then
    echo "RESULT|$name failed with status $status (see $DETAIL)|-|-|-|-|no" >> "$RESULTS"
  fi
  echo "   $(( $(date +%s) - start )) s" | tee -a "$DETAIL"
done
if [ "$found" = 0 ]; then
  echo "No benchmark in $ROOT/$BUILD/bin (is Google Benchmark installed?)" >&2
  exit 1
fi

echo
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores, $(uname -sr)"
echo "Details: $DETAIL"
echo
awk -F'|' '
  BEGIN { w1 = 3; w2 = 8; w3 = 8; w4 = 5; w5 = 4 }
  { n++; r[n] = $2; m[n] = $3; b[n] = $4; q[n] = $5; g[n] = $6; h[n] = $7
    if (length($2) > w1) w1 = length($2); if (length($3) > w2) w2 = length($3)
    if (length($4) > w3) w3 = length($4); if (length($5) > w4) w4 = length($5)
    if (length($6) > w5) w5 = length($6) }
  END {
    fmt = "| %-" w1 "s | %" w2 "s | %" w3 "s | %" w4 "s | %-" w5 "s | %-5s |\n"
    printf fmt, "Row", "Measured", "Baseline", "Ratio", "Goal", "Holds"
    line = "|"; split(w1 " " w2 " " w3 " " w4 " " w5 " 5", ws, " ")
    for (i = 1; i <= 6; i++) { s = ""; for (k = 0; k < ws[i] + 2; k++) s = s "-"; line = line s "|" }
    print line
    for (i = 1; i <= n; i++) printf fmt, r[i], m[i], b[i], q[i], g[i], h[i]
  }' "$RESULTS"
