#!/usr/bin/env bash
# Starts the whole system on this machine with no configuration: the gateway
# and the VPN service on their default ports with the daily log on, the
# embedded database, the bridge simulator as the VPN bridge and the registry
# simulator as the registry (port 8088, the address the examples use), all in
# ./run beside the checkout (or the directory named by CORVANO_DEMO_DIR).
# Ctrl-C stops everything.
#   bash scripts/run-demo.sh [BUILD_DIR]
set -uo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in
  /*) BIN="$BUILD/bin" ;;
  *) BIN="$ROOT/$BUILD/bin" ;;
esac
RUN=${CORVANO_DEMO_DIR:-$ROOT/run}
GATEWAY_PORT=1518 LUNVEK_PORT=1525 REGISTRY_PORT=8088
# The status pages (HTTP, 127.0.0.1 only).
GATEWAY_STATUS_PORT=8518 LUNVEK_STATUS_PORT=8525

for f in VrexWsService Lunvek vrexctl registry-sim vpnCiscoCorvano_4_9.dll; do
  if [ ! -f "$BIN/$f" ]; then
    echo "run-demo: $BIN/$f is missing; build first (make build)" >&2
    exit 1
  fi
done
busy=""
for port in $GATEWAY_PORT $LUNVEK_PORT $REGISTRY_PORT $GATEWAY_STATUS_PORT $LUNVEK_STATUS_PORT; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then busy="$busy $port"; fi
done
if [ -n "$busy" ]; then
  echo "run-demo: port(s)$busy already in use (an installed ServiceVrexWs / ServiceLunvek," >&2
  echo "or another 'make run'?). Stop them first, e.g. systemctl stop ServiceVrexWs ServiceLunvek." >&2
  exit 1
fi

# A copy of the binaries in one folder is a complete installation.
mkdir -p "$RUN"
for f in VrexWsService Lunvek vrexctl registry-sim vpnCiscoCorvano_4_9.dll; do
  cp -f "$BIN/$f" "$RUN/" || exit 1
done
[ -f "$RUN/VrexWsService.ini" ] || printf '[VREX]\nTempoControllo=500\n' > "$RUN/VrexWsService.ini"
# The status pages on: a StatusPort of their own in each service's section
# (an ini kept from an earlier run gets the key added).
for ini in "VrexWsService.ini:VREX:$GATEWAY_STATUS_PORT" "Lunvek.ini:LUNVEK:$LUNVEK_STATUS_PORT"; do
  IFS=: read -r file section port <<< "$ini"
  touch "$RUN/$file"
  grep -qi "^\[$section\]" "$RUN/$file" || printf '[%s]\n' "$section" >> "$RUN/$file"
  if grep -qi '^StatusPort *=' "$RUN/$file"; then
    sed -i "s/^StatusPort *=.*/StatusPort=$port/I" "$RUN/$file"
  else
    sed -i "/^\[$section\]/I a StatusPort=$port" "$RUN/$file"
  fi
done
# The examples' VPN user, and VPN password changes confirmed by the bridge.
printf 'accept=demo:demo\nconfirm_password_change=1\n' > "$RUN/vpnbridge-sim.conf"
export VPNBRIDGE_SIM_CONFIG="$RUN/vpnbridge-sim.conf"
export VPNBRIDGE_SIM_TRACE="$RUN/vpnbridge-sim.trace"
# No installation settings: the machine's /etc/corvano/settings.ini is not read.
export CORVANO_SETTINGS="$RUN/settings.ini"

pids=() names=()
stop() {
  trap '' INT TERM
  echo
  echo "Stopping..."
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" 2>/dev/null
    rc=$?
    [ $rc -eq 0 ] || echo "run-demo: ${names[$i]} ended with status $rc" >&2
  done
  echo "Stopped. The database, logs and dumps stay in $RUN"
  exit "${1:-0}"
}
trap 'stop 0' INT TERM

cd "$RUN"
# Each program in a session of its own: Ctrl-C reaches only this script, which
# then stops them in order (otherwise they would all end at once and the
# script would take that for a crash).
setsid ./registry-sim --port $REGISTRY_PORT --responses "$ROOT/tests/fixtures/registry/responses" \
  --account demo:demo > registry-sim.out 2>&1 & pids+=($!) names+=(registry-sim)
setsid ./VrexWsService /p:$GATEWAY_PORT /l:1 > VrexWsService.out 2>&1 & pids+=($!) names+=(VrexWsService)
setsid ./Lunvek /p:$LUNVEK_PORT /l:1 > Lunvek.out 2>&1 & pids+=($!) names+=(Lunvek)

# Up when each answers (at most 30 s).
up=""
for _ in $(seq 150); do
  for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null && continue
    echo "run-demo: a program stopped at start; its output:" >&2
    tail -n 20 registry-sim.out VrexWsService.out Lunvek.out >&2
    stop 1
  done
  if grep -q pronto registry-sim.out &&
     ./vrexctl --timeout 1 test > /dev/null 2>&1 &&
     ./vrexctl --timeout 1 vpn-test > /dev/null 2>&1; then
    up=1
    break
  fi
  sleep 0.2
done
if [ -z "$up" ]; then
  echo "run-demo: the services did not answer within 30 s; see $RUN/*.out" >&2
  stop 1
fi

cat <<MSG

Running, in $RUN:
  VrexWsService  port $GATEWAY_PORT   (daily log vrexYYYYMMDD.log, database richieste.fdb)
  Lunvek         port $LUNVEK_PORT   (daily log LunvekYYYYMMDD.log)
  registry-sim   http://127.0.0.1:$REGISTRY_PORT/   (answers from tests/fixtures/registry/responses)
  status pages   http://127.0.0.1:$GATEWAY_STATUS_PORT/ (gateway; /metrics, /status)
                 http://127.0.0.1:$LUNVEK_STATUS_PORT/ (Lunvek)
  VPN bridge     vpnbridge-sim as vpnCiscoCorvano_4_9.dll (trace in vpnbridge-sim.trace)

Send a first search and see its result (in another terminal):

  $RUN/vrexctl send $ROOT/examples/ricerca-autoveicolo.xml --wait
  $RUN/vrexctl status

Press Ctrl-C to stop everything.
MSG
# Returns when a program ends by itself (Ctrl-C runs stop instead).
wait -n "${pids[@]}"
echo "run-demo: a program stopped unexpectedly; see $RUN/*.out" >&2
stop 1
