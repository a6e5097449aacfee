#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints its figures. Not part of the tests.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
for b in "$ROOT/$BUILD"/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
