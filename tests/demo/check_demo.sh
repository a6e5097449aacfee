#!/usr/bin/env bash
# Runs scripts/run-demo.sh for a build in a temporary directory, sends the
# search it prints, stops it with SIGINT (what Ctrl-C sends) and checks that
# every program stopped cleanly. Fails at once, saying so, when another
# program holds one of the demo's ports.
set -uo pipefail
BUILD=$1
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
for port in 1518 1525 8088 8518 8525; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "FAIL: port $port is in use by another program; the demo needs it"
    exit 1
  fi
done

tmp=$(mktemp -d)
out="$tmp/demo.out"
demo=""
cleanup() {
  [ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null && sleep 2
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- demo output"; cat "$out"
  for f in "$tmp"/run/*.out; do echo "--- $f"; tail -n 20 "$f"; done
  exit 1
}

# Job control on: the script runs in a process group of its own and keeps
# SIGINT, as it does in a terminal.
set -m
CORVANO_DEMO_DIR="$tmp/run" bash "$ROOT/scripts/run-demo.sh" "$BUILD" > "$out" 2>&1 &
demo=$!
set +m

for _ in $(seq 600); do
  grep -q "Press Ctrl-C" "$out" && break
  kill -0 "$demo" 2>/dev/null || fail "the demo ended at start"
  sleep 0.2
done
grep -q "Press Ctrl-C" "$out" || fail "the demo did not come up within 120 s"
# A first start in an empty directory says nothing it should not.
grep -E "^(grep|sed|cp|mkdir|bash): |No such file or directory" "$out" && fail "the demo printed an error at its first start"

# The command it prints, as a newcomer would paste it.
command=$(grep -E '/vrexctl send .*--wait$' "$out" | sed 's/^ *//')
[ -n "$command" ] || fail "no vrexctl command printed"
result=$(cd "$tmp" && bash -c "$command" 2>&1) || fail "'$command' failed: $result"
grep -q "1 result(s) collected" <<<"$result" || fail "no result collected: $result"
grep -q "Esito 1 (done)" <<<"$result" || fail "the search did not succeed: $result"

# The status pages it prints, and vrexctl status finding the gateway's by itself.
page=$(grep -oE 'http://127\.0\.0\.1:[0-9]+/ \(gateway' "$out" | cut -d' ' -f1)
[ -n "$page" ] || fail "no status page address printed"
# Each body is read whole before it is searched: grep -q stops at the first
# match, and curl writing the rest into a closed pipe fails the pipeline.
body=$(curl -fsS "$page") || fail "no status page at $page"
grep -q "<title>VrexWsService</title>" <<<"$body" || fail "no status page at $page"
body=$(curl -fsS "${page}metrics") || fail "no metrics at ${page}metrics"
grep -q '^corvano_searches_completed_total{kind="T",code="ok"} 1$' <<<"$body" ||
  fail "the search is not counted at ${page}metrics"
status=$("$tmp/run/vrexctl" status 2>&1) || fail "vrexctl status failed: $status"
grep -q "^  output: 0$" <<<"$status" || fail "vrexctl status does not show the empty output queue: $status"

kill -INT "$demo"
for _ in $(seq 150); do
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$demo" 2>/dev/null && fail "the demo did not stop within 30 s of Ctrl-C"
wait "$demo"
rc=$?
demo=""
[ "$rc" -eq 0 ] || fail "the demo ended with status $rc"
grep -q "ended with status" "$out" && fail "a program did not stop cleanly"
grep -q "^Stopped\." "$out" || fail "no 'Stopped.' line"
echo "OK: demo started, answered '$command', showed its status page, stopped cleanly"
