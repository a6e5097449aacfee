#!/usr/bin/env bash
# Unpacks the package of a build directory into a temporary directory and
# runs the gateway from there: the files are where the README says, the
# control data names the runtime libraries and starts nothing, and the
# unpacked gateway (embedded database, the packaged bridge simulator
# selected, the example ini) answers a search of the packaged examples.
set -uo pipefail
BUILD=$1 REGISTRY_SIM=$2 RESPONSES=$3

deb=$(ls -t "$BUILD"/corvano_*.deb 2>/dev/null | head -1)
. "$(dirname "$0")/../support/skips.sh"
[ -n "$deb" ] || missing_tool "no package in $BUILD; run 'make package' first"
[ "$BUILD/bin/VrexWsService" -nt "$deb" ] && missing_tool "$deb is older than $BUILD/bin/VrexWsService; run 'make package' again"

fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg -x failed"
dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e failed"
app="$tmp/root/opt/corvano"

for f in opt/corvano/VrexWsService opt/corvano/Lunvek opt/corvano/vrexctl \
         opt/corvano/bridges/vpnbridge-sim.so opt/corvano/VrexWsService.ini.example \
         opt/corvano/ProxySettings.xml.example opt/corvano/settings.ini.example \
         opt/corvano/examples/ricerca-autoveicolo.xml usr/bin/vrexctl usr/include/corvano/vpn_bridge.h \
         lib/systemd/system/ServiceVrexWs.service lib/systemd/system/ServiceLunvek.service \
         etc/corvano/environment usr/lib/corvano/libcorvano_client.so.1 usr/include/corvano/corvano_client.h \
         usr/lib/python3/dist-packages/corvano_client/__init__.py; do
  [ -e "$tmp/root/$f" ] || [ -L "$tmp/root/$f" ] || fail "$f is not in the package"
done
# README A2 names every file the package installs: its directory and its
# name (the examples and the Python package by their directories).
readme="$(dirname "$0")/../../README.md"
a2=$(sed -n '/^### From the Debian package/,/^Then: put a VPN bridge/p' "$readme")
[ -n "$a2" ] || fail "no file table in README A2"
while read -r f; do
  case "$f" in
    /opt/corvano/examples/*.xml) f=/opt/corvano/examples/*.xml ;;
    /usr/lib/python3/dist-packages/corvano_client/*) f=/usr/lib/python3/dist-packages/corvano_client/ ;;
    /usr/lib/corvano/python/corvano_client-*.whl) f=/usr/lib/corvano/python/corvano_client-*.whl ;;
  esac
  dir=${f%/*}/ name=${f##*/}
  grep -qF "$dir" <<< "$a2" && { [ -z "$name" ] || grep -qF "$name" <<< "$a2"; } ||
    fail "README A2 does not list $f"
done < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\.||')
[ -f "$tmp/root/usr/share/corvano/prometheus/corvano-alerts.yml" ] || fail "the Prometheus alert rules are not in the package"
[ "$(readlink "$tmp/root/usr/bin/vrexctl")" = /opt/corvano/vrexctl ] || fail "/usr/bin/vrexctl does not point at /opt/corvano/vrexctl"
# The Python package loads the packaged client library.
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$tmp/root/usr/lib/python3/dist-packages" \
  CORVANO_CLIENT_LIBRARY="$tmp/root/usr/lib/corvano/libcorvano_client.so.1" \
  /usr/bin/python3 -c 'import corvano_client, sys; sys.exit(corvano_client.library_version() == "" )' \
  || fail "the packaged Python package does not load the packaged client library"
# The simulator is not selected: no file under a name the services load.
for name in vpnCiscoCorvano.dll vpnCiscoCorvano_4_9.dll vpnCiscoCorvano_4_10.dll; do
  [ ! -e "$app/$name" ] || fail "the package selects a bridge ($name)"
done
grep -q '^ExecStart=/opt/corvano/VrexWsService /p:1518$' "$tmp/root/lib/systemd/system/ServiceVrexWs.service" \
  || fail "ServiceVrexWs.service does not start /opt/corvano/VrexWsService /p:1518"
grep -q '^ExecStart=/opt/corvano/Lunvek /p:1525$' "$tmp/root/lib/systemd/system/ServiceLunvek.service" \
  || fail "ServiceLunvek.service does not start /opt/corvano/Lunvek /p:1525"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libfbclient2 firebird3.0-server-core libpugixml1v5 libcurl4 libssl3 libuuid1 libexpat1; do
  [[ ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
# Every shared library the programs need is found on this machine.
for exe in "$app/VrexWsService" "$app/Lunvek" "$app/vrexctl"; do
  ! ldd "$exe" | grep -q 'not found' || fail "$(basename "$exe"): $(ldd "$exe" | grep 'not found')"
done
# The maintainer scripts (what they do is check_package_lifecycle.sh's test).
for script in postinst prerm postrm; do
  [ -x "$tmp/control/$script" ] || fail "the package has no executable $script"
  grep -q 'systemctl enable\|deb-systemd-helper enable\|deb-systemd-invoke start' "$tmp/control/$script" &&
    fail "$script enables or starts a service"
done

"$app/VrexWsService" --version | grep -qx "VrexWsService [0-9.]*" || fail "VrexWsService --version"
"$app/Lunvek" --version | grep -qx "Lunvek [0-9.]*" || fail "Lunvek --version"

# The unpacked gateway answers a search: the example ini in force, the
# packaged simulator selected as the bridge, registry-sim as the registry.
# Ports below the kernel's ephemeral range (32768 and up), where the other
# tests' services and every outgoing connection take theirs, and free now.
pick_port() {
  local p
  while :; do
    p=$(( 20000 + RANDOM % 12000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
port=$(pick_port)
regport=$(pick_port)
while [ "$regport" = "$port" ]; do regport=$(pick_port); done
cp "$app/VrexWsService.ini.example" "$app/VrexWsService.ini"
ln -s bridges/vpnbridge-sim.so "$app/vpnCiscoCorvano_4_9.dll"
printf 'accept=demo:demo\n' > "$tmp/sim.conf"
"$REGISTRY_SIM" --port "$regport" --responses "$RESPONSES" --account demo:demo > "$tmp/registry.out" 2>&1 &
pids+=($!)
CORVANO_SETTINGS="$tmp/none.ini" VPNBRIDGE_SIM_CONFIG="$tmp/sim.conf" CORVANO_VPN_WAIT=200,4 \
  "$app/VrexWsService" /p:$port /l:1 > "$tmp/gateway.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "$app/vrexctl" --port $port --timeout 1 test > "$tmp/test.out" 2>/dev/null && break
  sleep 0.2
done
grep -q "RISPOSTA AL TEST DI CONNESSIONE" "$tmp/test.out" || { cat "$tmp/gateway.out"; fail "the unpacked gateway does not answer TEST"; }
sed "s|http://127.0.0.1:8088/|http://127.0.0.1:$regport/|g" "$app/examples/ricerca-autoveicolo.xml" > "$tmp/first.xml"
"$app/vrexctl" --port $port send "$tmp/first.xml" --wait --wait-limit 60 > "$tmp/send.out" 2>&1 \
  || { cat "$tmp/send.out" "$tmp/gateway.out"; fail "the search through the unpacked gateway failed"; }
grep -q "Esito 1 (done)" "$tmp/send.out" || { cat "$tmp/send.out"; fail "no result"; }
[ -f "$app/richieste.fdb" ] || fail "no embedded database beside the unpacked gateway"
ls "$app"/vrex*.log > /dev/null 2>&1 || fail "no daily log beside the unpacked gateway"
echo "OK: $deb unpacked and run from $app"
