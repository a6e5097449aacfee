#!/usr/bin/env bash
# Starts the whole system on this machine with no configuration: the gateway
# and the VPN service on their default ports with the daily log on, the
# embedded database, the bridge simulator as the VPN bridge and the registry
# simulator as the registry, all in ./run beside the checkout. Ctrl-C stops
# everything.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
RUN="$ROOT/run"
mkdir -p "$RUN"

# A copy of the binaries in one folder is a complete installation.
for f in VrexWsService Lunvek vrexctl registry-sim vpnCiscoCorvano_4_9.dll; do
  [ -f "$BIN/$f" ] && cp -f "$BIN/$f" "$RUN/"
done
[ -f "$RUN/VrexWsService.ini" ] || printf '[VREX]\nTempoControllo=500\n' > "$RUN/VrexWsService.ini"
[ -f "$RUN/vpnbridge-sim.conf" ] || printf 'accept=demo:demo\n' > "$RUN/vpnbridge-sim.conf"
export VPNBRIDGE_SIM_CONFIG="$RUN/vpnbridge-sim.conf"
export VPNBRIDGE_SIM_TRACE="$RUN/vpnbridge-sim.trace"

pids=()
stop() {
  echo
  echo "Stopping..."
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "Stopped. Logs and the database stay in $RUN"
}
trap stop INT TERM

cd "$RUN"
if [ -x ./registry-sim ]; then
  ./registry-sim --port 8088 --responses "$ROOT/tests/fixtures/registry/responses" --account demo:demo > registry-sim.out 2>&1 & pids+=($!)
fi
./VrexWsService /p:1518 /l:1 & pids+=($!)
if [ -x ./Lunvek ]; then ./Lunvek /p:1525 /l:1 & pids+=($!); fi
sleep 1

cat <<MSG

The gateway listens on port 1518$( [ -x ./Lunvek ] && echo " and the VPN service on port 1525" ).
Files (database, daily logs, dumps) are in $RUN

Send a first search and see its result:
  $RUN/vrexctl send $ROOT/examples/ricerca-autoveicolo.xml
  $RUN/vrexctl check <ID>      then      $RUN/vrexctl get <ID>

Press Ctrl-C to stop everything.
MSG
wait
