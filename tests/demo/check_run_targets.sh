#!/usr/bin/env bash
# "make run" builds only the Makefile's RUN_TARGETS: every program that
# scripts/run-demo.sh copies must be the file of one of them.
#   check_run_targets.sh RUN_DEMO_SCRIPT FILE_OF_EACH_RUN_TARGET...
set -uo pipefail
script=$1
shift
needed=$(sed -n 's/^for f in \(.*\); do$/\1/p' "$script" | head -n 1)
[ -n "$needed" ] || { echo "FAIL: no 'for f in ...; do' list of programs in $script"; exit 1; }
for f in $needed; do
  found=""
  for built in "$@"; do [ "$built" = "$f" ] && found=1; done
  [ -n "$found" ] || { echo "FAIL: run-demo.sh needs $f, which no RUN_TARGETS target of the Makefile builds ($*)"; exit 1; }
done
echo "OK: make run builds $*"
