#!/usr/bin/env bash
# The package's whole life on this machine, through dpkg itself: install,
# upgrade to a second build of a higher version, remove, purge. systemd does
# not run here, so each dpkg runs in a private mount namespace where
# /run/systemd/system exists (the maintainer scripts then act as under
# systemd) and systemctl, deb-systemd-invoke and deb-systemd-helper are
# recording stand-ins first in PATH. Checked: the files and their modes, the
# calls each step made, that the second version serves the searches the first
# one left pending in its database, that a removal keeps the data and the
# configuration, and that a purge deletes the configuration but not the
# database. The first version is installed as installations were before
# the service user (data root's): the upgrade must hand the data to corvano
# without losing a row, never through a link, and leave the programs root's.
# Then the whole life again without systemd: the services started by hand
# as README says, restarted on the new programs by an upgrade (as their
# user, with their environment, never loading it as root), stopped by a
# removal; a hung one (SIGSTOP) is killed once the stop time it was given
# (CORVANO_STOP_TIMEOUT, 60 s by default, counted by the clock) has passed,
# both hung ones within one stop time. The system user corvano stays (Debian keeps system users).
# The machine is left as it was otherwise; the test is skipped when it would
# not be (the package or /opt/corvano already there), or without root.
set -uo pipefail
BUILD=$1 REGISTRY_SIM=$2 RESPONSES=$3

. "$(dirname "$0")/../support/skips.sh"
deb=$(ls -t "$BUILD"/corvano_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || missing_tool "no package in $BUILD; run 'make package' first"
[ "$BUILD/bin/VrexWsService" -nt "$deb" ] && missing_tool "$deb is older than $BUILD/bin/VrexWsService; run 'make package' again"
[ "$(id -u)" = 0 ] || machine_skip "dpkg needs root"
# One run at a time on this machine (other checkouts run the same test).
exec 9> /tmp/corvano-dpkg-lifecycle.lock
flock -w 600 9 || machine_skip "another run of this test holds the machine"
dpkg-query -W -f='${Status}' corvano 2>/dev/null | grep -q 'installed\|config-files' &&
  machine_skip "the corvano package is installed on this machine; the test does not touch it"
[ -e /opt/corvano ] || [ -e /etc/corvano ] && machine_skip "/opt/corvano or /etc/corvano exists; the test does not touch it"
ls /var/log/corvano-*.out > /dev/null 2>&1 && machine_skip "/var/log/corvano-*.out exists; the test does not touch it"
dropins="/etc/systemd/system/ServiceVrexWs.service.d/corvano-openconnect.conf
/etc/systemd/system/ServiceLunvek.service.d/corvano-openconnect.conf
/etc/systemd/system/ServiceVrexWs.service.d/corvano-backup.conf"
for f in $dropins; do [ -e "$f" ] && machine_skip "$f exists; the test does not touch it"; done
unshare -m true 2>/dev/null || machine_skip "no mount namespaces (unshare -m) here"

fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
pids=()
# The processes running an installed program (or a replaced one).
installed_processes() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in "/opt/corvano/$1" | "/opt/corvano/$1 (deleted)") echo "${p#/proc/}" ;; esac
  done
}
cleanup() {
  # (SIGCONT: a runuser whose service was stopped has stopped itself too.)
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; kill -CONT "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  # What the maintainer scripts started (an upgrade without systemd).
  for p in $(installed_processes VrexWsService) $(installed_processes Lunvek); do kill -KILL "$p"; done
  # Whatever step failed, nothing of the package stays behind.
  if dpkg-query -W -f='${Status}' corvano 2>/dev/null | grep -q 'installed\|config-files'; then
    in_systemd dpkg --purge corvano > /dev/null 2>&1
  fi
  rm -rf /opt/corvano /etc/corvano /var/log/corvano-vrexws.out /var/log/corvano-lunvek.out "$tmp"
  for f in $dropins; do rm -f "$f"; rmdir "${f%/*}" 2>/dev/null; done
}
trap cleanup EXIT

# Recording stand-ins: one line per call, "program arguments".
export CALLS="$tmp/calls"
mkdir "$tmp/stubs"
for prog in systemctl deb-systemd-invoke deb-systemd-helper; do
  printf '#!/bin/sh\necho "%s $*" >> "$CALLS"\nexit 0\n' "$prog" > "$tmp/stubs/$prog"
  chmod 755 "$tmp/stubs/$prog"
done
in_systemd() {
  PATH="$tmp/stubs:$PATH" unshare -m sh -c \
    'mount -t tmpfs tmpfs /run/systemd 2>/dev/null || mount -t tmpfs tmpfs /run; mkdir -p /run/systemd/system; exec "$@"' \
    sh "$@"
}
# Where the maintainer scripts see no running systemd (no /run/systemd/system).
without_systemd() {
  PATH="$tmp/stubs:$PATH" unshare -m sh -c \
    '[ ! -d /run/systemd ] || mount -t tmpfs tmpfs /run/systemd; exec "$@"' sh "$@"
}
# dpkg, waiting while another dpkg or apt holds the lock; $DPKG_UNDER says
# whether systemd seems to run (in_systemd) or not (without_systemd).
DPKG_UNDER=in_systemd
run_dpkg() {
  : > "$CALLS"
  for _ in $(seq 60); do
    $DPKG_UNDER dpkg "$@" > "$tmp/dpkg.out" 2>&1 && return 0
    grep -q 'lock' "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "dpkg $*"; }
    sleep 2
  done
  cat "$tmp/dpkg.out"
  fail "dpkg $*: the dpkg lock stayed taken"
}
expect_calls() {
  local want=$1 what=$2
  [ "$(cat "$CALLS")" = "$want" ] || { echo "--- calls:"; cat "$CALLS"; echo "--- wanted:"; echo "$want"; fail "$what"; }
}
mode_of() { stat -c '%a %U' "$1" 2>/dev/null; }
owner_of() { stat -c '%a %U:%G' "$1" 2>/dev/null; }
expect_owner() { [ "$(owner_of "$1")" = "$2" ] || fail "$1: mode and owner '$(owner_of "$1")', not '$2'"; }
# The service user, as the units run the services.
as_service() { setpriv --reuid=corvano --regid=corvano --init-groups --inh-caps=-all "$@"; }
expect_mode() { [ "$(mode_of "$1")" = "$2" ] || fail "$1: mode and owner '$(mode_of "$1")', not '$2'"; }

# The first version as installations before the service user were: the
# same package whose postinst leaves the data root's (the services ran as
# root and wrote root-owned files).
dpkg-deb -R "$deb" "$tmp/v1" || fail "dpkg-deb -R"
grep -q '^[[:space:]]own_data$' "$tmp/v1/DEBIAN/postinst" || fail "the postinst does not hand the data over (own_data)"
sed -i '/^\town_data$/d' "$tmp/v1/DEBIAN/postinst"
dpkg-deb -b "$tmp/v1" "$tmp/corvano_v1.deb" > /dev/null || fail "dpkg-deb -b v1"
# The second build: the same package under a higher version.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$tmp/v2" || fail "dpkg-deb -R"
sed -i "s/^Version: .*/Version: $version+1/" "$tmp/v2/DEBIAN/control"
dpkg-deb -b "$tmp/v2" "$tmp/corvano_v2.deb" > /dev/null || fail "dpkg-deb -b"
dpkg --compare-versions "$version+1" gt "$version" || fail "second version not higher"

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
app=/opt/corvano
# start_gateway [as_service]: as root, as the first version's installations
# ran it, or as the service user with a /tmp of its own (the units' PrivateTmp:
# the embedded engine's lock files of a root run stay root's).
start_gateway() {
  local who=()
  [ "${1:-}" = as_service ] && who=(unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec setpriv --reuid=corvano --regid=corvano --init-groups --inh-caps=-all "$@"' sh)
  CORVANO_SETTINGS="$tmp/none.ini" VPNBRIDGE_SIM_CONFIG=/etc/corvano/vpnbridge-sim.conf CORVANO_VPN_WAIT=200,4 \
    "${who[@]}" "$app/VrexWsService" /p:$port /l:1 >> "$tmp/gateway.out" 2>&1 &
  gateway=$!
  pids+=($gateway)
  for _ in $(seq 100); do
    "$app/vrexctl" --port $port --timeout 1 test > /dev/null 2>&1 && return
    sleep 0.2
  done
  cat "$tmp/gateway.out"
  fail "the installed gateway does not answer"
}
stop_gateway() {
  kill -TERM "$gateway"
  wait "$gateway" || fail "the gateway did not stop cleanly on SIGTERM"
}

units="ServiceVrexWs.service ServiceLunvek.service"
helper_state() {
  for u in $units; do echo "deb-systemd-helper unmask $u"; echo "deb-systemd-helper update-state $u"; done
}

# --- install: files, modes, calls; nothing enabled or started.
run_dpkg -i "$tmp/corvano_v1.deb"
expect_calls "$(helper_state)
systemctl --system daemon-reload" "install: calls"
for f in VrexWsService Lunvek vrexctl; do expect_mode "$app/$f" "755 root"; done
for f in README.md VrexWsService.ini.example ProxySettings.xml.example settings.ini.example bridges/vpnbridge-sim.so; do
  [ -f "$app/$f" ] || fail "$app/$f missing"
done
expect_mode "$app/README.md" "644 root"
expect_mode /lib/systemd/system/ServiceVrexWs.service "644 root"
expect_mode /lib/systemd/system/ServiceLunvek.service "644 root"
expect_mode /etc/corvano "755 root"
getent passwd corvano | grep -q ':/nonexistent:/usr/sbin/nologin$' || fail "no system user corvano: $(getent passwd corvano)"
getent group corvano > /dev/null || fail "no group corvano"
chown root:root "$app" && chmod 755 "$app"   # as before the service user
expect_mode /etc/corvano/environment "644 root"
[ "$(readlink /usr/bin/vrexctl)" = /opt/corvano/vrexctl ] || fail "/usr/bin/vrexctl"
grep -q '^EnvironmentFile=-/etc/corvano/environment$' /lib/systemd/system/ServiceLunvek.service ||
  fail "ServiceLunvek.service does not read /etc/corvano/environment"
grep -qx /etc/corvano/environment /var/lib/dpkg/info/corvano.conffiles || fail "environment is not a conffile"

# The administrator's configuration, and searches left pending by version 1
# (the worker pauses an hour before it takes one).
printf 'accept=demo:demo\n' > /etc/corvano/vpnbridge-sim.conf
ln -s bridges/vpnbridge-sim.so "$app/vpnCiscoCorvano_4_9.dll"
printf '[VREX]\nTempoControllo=3600000\n' > "$app/VrexWsService.ini"
printf '[LUNVEK]\nClientAmmessi=127.0.0.1\n' > "$app/Lunvek.ini"
printf '# edited\nCORVANO_VPN_WAIT=200,4\n' >> /etc/corvano/environment
printf '[x]\n' > /etc/corvano/settings.ini
start_gateway
ids=()
for plate in AB123CD EF456GH; do
  sed "s|http://127.0.0.1:8088/|http://127.0.0.1:$regport/|g; s|AB123CD|$plate|" \
    "$app/examples/ricerca-autoveicolo.xml" > "$tmp/$plate.xml"
  id=$("$app/vrexctl" --port $port send "$tmp/$plate.xml" 2>/dev/null | tail -1)
  [[ "$id" == {*} ]] || fail "send $plate: $id"
  "$app/vrexctl" --port $port check "$id" > "$tmp/check.out" 2>&1
  rc=$?
  [ $rc = 13 ] || { cat "$tmp/check.out" "$tmp/gateway.out"; fail "search $id is not pending (vrexctl check: $rc)"; }
  ids+=("$id")
done
# A backup, as a gateway that ran as root left it.
# As README (A5) says without systemd: only the installed gateway.
kill -HUP $(pidof /opt/corvano/VrexWsService)
for _ in $(seq 100); do ls "$app"/backup/*.fbk > /dev/null 2>&1 && break; sleep 0.2; done
backup=$(ls "$app"/backup/*.fbk 2>/dev/null | head -1)
[ -n "$backup" ] || { cat "$tmp/gateway.out"; fail "no backup from version 1"; }
stop_gateway
[ -f "$app/richieste.fdb" ] || fail "no database after version 1"
expect_mode "$app/richieste.fdb" "600 root"
# The data's names as links the service user could have placed: the upgrade
# must hand over neither the link nor what it names.
echo secret > "$tmp/linked" && ln "$tmp/linked" "$app/pf.xml"
echo secret > "$tmp/pointed" && ln -s "$tmp/pointed" "$app/request.xml"
for f in "$app"/vrex*.log "$app/errori.log"; do [ -f "$f" ] && chmod 644 "$f"; done

# --- upgrade: the running services restarted (try-restart leaves stopped
# ones alone), the configuration and the database kept.
run_dpkg -i "$tmp/corvano_v2.deb"
expect_calls "$(helper_state)
systemctl --system daemon-reload
deb-systemd-invoke try-restart $units" "upgrade: calls"
[ "$(dpkg-query -W -f='${Version}' corvano)" = "$version+1" ] || fail "not upgraded"
grep -q '^# edited$' /etc/corvano/environment || fail "the upgrade lost the edited environment file"
[ -f /etc/corvano/settings.ini ] && [ -f "$app/VrexWsService.ini" ] && [ -f "$app/Lunvek.ini" ] ||
  fail "the upgrade lost configuration"
expect_mode "$app/VrexWsService" "755 root"
# The data handed over to the service user, the programs still root's.
expect_owner "$app" "1770 root:corvano"
expect_owner "$app/richieste.fdb" "600 corvano:corvano"
for f in "$app"/vrex*.log; do expect_owner "$f" "640 corvano:corvano"; done
expect_owner "$app/backup" "700 corvano:corvano"
expect_owner "$backup" "600 corvano:corvano"
expect_owner "$app/VrexWsService.ini" "640 root:corvano"
for f in VrexWsService Lunvek vrexctl; do expect_owner "$app/$f" "755 root:root"; done
expect_owner "$tmp/linked" "644 root:root"
expect_owner "$tmp/pointed" "644 root:root"
[ -L "$app/request.xml" ] && [ "$(stat -c %U "$app/pf.xml")" = root ] || fail "the upgrade touched a link"
rm -f "$app/pf.xml" "$app/request.xml"
# A site with the simulator's link and the default backup directory gets no drop-in.
for f in $dropins; do [ ! -e "$f" ] || fail "the upgrade wrote $f for a site that needs none"; done

# --- an upgrade of a site that uses the openconnect bridge and keeps its
# backups outside /opt/corvano: the tunnel drop-in for both units (the
# package's own file; the test openconnect_confined_connect makes a tunnel
# with it), the backup directory's drop-in, that directory handed to
# corvano, each said; nothing else of the site changes.
bridge=$BUILD/bin/vpnbridge-openconnect.so
[ -f "$bridge" ] || fail "no $bridge (the openconnect bridge, built with the programs)"
rm "$app/vpnCiscoCorvano_4_9.dll"
install -m 755 "$bridge" "$app/vpnCiscoCorvano_4_9.dll"
printf 'host = vpn.example.com\n' > "$app/vpnbridge-openconnect.conf"
outside=$tmp/backup-outside
mkdir -m 700 "$outside" && echo fbk > "$outside/richieste-20240101-000000.fbk"
printf '[VREX]\nTempoControllo=3600000\nCartellaBackup=%s/\n' "$outside" > "$app/VrexWsService.ini"
run_dpkg -i "$tmp/corvano_v2.deb"
for unit in $units; do
  f=/etc/systemd/system/$unit.d/corvano-openconnect.conf
  cmp -s "$f" /usr/share/corvano/systemd/openconnect-tunnel.conf || fail "no tunnel drop-in for $unit: $(cat "$f" 2>&1)"
  expect_mode "$f" "644 root"
  grep -q "installed $f" "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "the upgrade did not say it installed $f"; }
done
grep -qx "ReadWritePaths=-$outside" /etc/systemd/system/ServiceVrexWs.service.d/corvano-backup.conf ||
  fail "no ReadWritePaths drop-in for $outside: $(cat /etc/systemd/system/ServiceVrexWs.service.d/corvano-backup.conf 2>&1)"
grep -q "CartellaBackup is outside" "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "the upgrade did not say it wrote the backup drop-in"; }
[ ! -e /etc/systemd/system/ServiceLunvek.service.d/corvano-backup.conf ] || fail "a backup drop-in for Lunvek"
expect_owner "$outside" "700 corvano:corvano"
expect_owner "$outside/richieste-20240101-000000.fbk" "600 corvano:corvano"
# Again: nothing new to write, nothing said.
run_dpkg -i "$tmp/corvano_v2.deb"
grep -q "installed /etc/systemd" "$tmp/dpkg.out" && { cat "$tmp/dpkg.out"; fail "a second upgrade wrote the drop-ins again"; }
# Back to the simulator and the default backups: the package's drop-ins go.
rm "$app/vpnCiscoCorvano_4_9.dll" "$app/vpnbridge-openconnect.conf"
ln -s bridges/vpnbridge-sim.so "$app/vpnCiscoCorvano_4_9.dll"
printf '[VREX]\nTempoControllo=3600000\n' > "$app/VrexWsService.ini"
run_dpkg -i "$tmp/corvano_v2.deb"
for f in $dropins; do [ ! -e "$f" ] || fail "$f stayed for a site that no longer needs it"; done
# The service user can write the data, not the programs.
as_service sh -c "echo x > '$app/probe' && rm '$app/probe'" || fail "the service user cannot write $app"
for f in VrexWsService Lunvek vrexctl bridges/vpnbridge-sim.so; do
  as_service sh -c "echo x >> '$app/$f'" 2> /dev/null && fail "the service user can write $app/$f"
  as_service mv "$app/$f" "$app/moved" 2> /dev/null && fail "the service user can move $app/$f"
done
as_service rm -f "$app/vpnCiscoCorvano_4_9.dll" 2> /dev/null
[ -L "$app/vpnCiscoCorvano_4_9.dll" ] || fail "the service user removed the bridge link"
# The client files are for every user, outside the data directory: a user
# who may not enter /opt/corvano loads the library from Python, and reads
# the header.
expect_mode "$(readlink -f /usr/lib/corvano/libcorvano_client.so.1)" "644 root"
expect_mode /usr/lib/corvano "755 root"
expect_mode /usr/include/corvano/corvano_client.h "644 root"
setpriv --reuid=nobody --regid=nogroup --clear-groups ls "$app" > /dev/null 2>&1 && fail "any user can list $app"
setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
  'import corvano_client, sys; sys.exit(corvano_client.library_version() == "")' > "$tmp/client.out" 2>&1 ||
  { cat "$tmp/client.out"; fail "another user cannot use the packaged client library from Python"; }
setpriv --reuid=nobody --regid=nogroup --clear-groups cat /usr/include/corvano/corvano_client.h > /dev/null ||
  fail "another user cannot read corvano_client.h"

# Version 2 on version 1's database, run as the service user: every pending
# search is served.
printf '[VREX]\nTempoControllo=20\n' > "$app/VrexWsService.ini"
"$REGISTRY_SIM" --port "$regport" --responses "$RESPONSES" --account demo:demo > "$tmp/registry.out" 2>&1 &
pids+=($!)
start_gateway as_service
for id in "${ids[@]}"; do
  for _ in $(seq 150); do
    "$app/vrexctl" --port $port check "$id" > /dev/null 2>&1 && break
    sleep 0.2
  done
  "$app/vrexctl" --port $port get "$id" --esito > "$tmp/get.out" 2>&1 || { cat "$tmp/get.out"; fail "get $id"; }
  grep -q "Esito 1 (done)" "$tmp/get.out" || { cat "$tmp/get.out" "$tmp/gateway.out"; fail "$id: no result"; }
done
stop_gateway

# --- remove: stopped, disabled; programs gone; data and configuration kept.
run_dpkg -r corvano
expect_calls "deb-systemd-invoke stop $units
systemctl --system daemon-reload
deb-systemd-helper disable ServiceVrexWs.service
deb-systemd-helper mask ServiceVrexWs.service
deb-systemd-helper disable ServiceLunvek.service
deb-systemd-helper mask ServiceLunvek.service" "remove: calls"
for f in VrexWsService Lunvek vrexctl; do [ ! -e "$app/$f" ] || fail "remove left $app/$f"; done
[ ! -e /lib/systemd/system/ServiceVrexWs.service ] || fail "remove left the unit"
for f in "$app/richieste.fdb" "$app/VrexWsService.ini" "$app/Lunvek.ini" /etc/corvano/environment /etc/corvano/settings.ini; do
  [ -f "$f" ] || fail "remove deleted $f"
done
ls "$app"/vrex*.log > /dev/null 2>&1 || fail "remove deleted the logs"

# --- purge: configuration gone, the database and the logs kept.
run_dpkg -P corvano
expect_calls "systemctl --system daemon-reload
deb-systemd-helper purge ServiceVrexWs.service
deb-systemd-helper unmask ServiceVrexWs.service
deb-systemd-helper purge ServiceLunvek.service
deb-systemd-helper unmask ServiceLunvek.service" "purge: calls"
[ ! -e /etc/corvano ] || fail "purge left /etc/corvano"
for f in VrexWsService.ini Lunvek.ini; do [ ! -e "$app/$f" ] || fail "purge left $app/$f"; done
[ -f "$app/richieste.fdb" ] || fail "purge deleted the database"
ls "$app"/vrex*.log > /dev/null 2>&1 || fail "purge deleted the logs"
dpkg-query -W corvano > /dev/null 2>&1 && fail "still known to dpkg after the purge"

# --- without systemd: an upgrade restarts what runs the replaced programs,
# on the new ones; a removal stops them; both say so. The bridge link goes
# with the simulator it named (it would dangle), a link to one's own bridge
# stays.
DPKG_UNDER=without_systemd
run_dpkg -i "$deb"
grep -q 'systemd is not running; nothing started' "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "install without systemd: no word of it"; }
grep -q '^systemctl\|^deb-systemd-invoke' "$CALLS" && { cat "$CALLS"; fail "install without systemd called systemctl"; }
rm -f "$app/richieste.fdb"
printf '[VREX]\nTempoControllo=20\n' > "$app/VrexWsService.ini"
printf 'accept=demo:demo\n' > /etc/corvano/vpnbridge-sim.conf
printf 'VPNBRIDGE_SIM_CONFIG=/etc/corvano/vpnbridge-sim.conf\nCORVANO_VPN_WAIT=200,4\n' >> /etc/corvano/environment
ln -s bridges/vpnbridge-sim.so "$app/vpnCiscoCorvano_4_9.dll"
ln -s "$tmp/own-bridge.so" "$app/vpnCiscoCorvano_4_10.dll"
: > "$tmp/own-bridge.so"
lport=$(pick_port)
while [ "$lport" = "$port" ] || [ "$lport" = "$regport" ]; do lport=$(pick_port); done
# Started as README (A8, without systemd) says, in the background.
# The gateway's output file is the user's (a restart reuses it), Lunvek's
# root's (a restart as the user cannot write it: the user's
# /var/log/corvano-lunvek.out then).
by_hand() {
  [ $1 = VrexWsService ] && install -o corvano -m 600 /dev/null "$tmp/$1.out"
  runuser -u corvano -- sh -c "umask 027; set -a; . /etc/corvano/environment; set +a;
    export FIREBIRD_LOCK=/opt/corvano/firebird-lock ${3:-}; exec /opt/corvano/$1 /p:$2 /l:1" >> "$tmp/$1.out" 2>&1 &
  pids+=($!)
}
# The gateway's user chose its environment: a library preloaded into every
# program started with it, which notes the user it runs as. The upgrade
# must start the new gateway with it, and never load it as root.
chmod 711 "$tmp"
mkdir -m 1777 "$tmp/probe"
printf '#include <stdio.h>\n#include <unistd.h>\n__attribute__((constructor)) static void probe(void) {\n  FILE* f = fopen("%s/uids", "a");\n  if (f) { fprintf(f, "%%d\\n", (int)getuid()); fclose(f); }\n}\n' \
  "$tmp/probe" > "$tmp/probe.c"
gcc -shared -fPIC -o "$tmp/probe.so" "$tmp/probe.c" || fail "gcc: the preload probe"
by_hand VrexWsService $port "LD_PRELOAD=$tmp/probe.so"
runners=$!
by_hand Lunvek $lport
runners="$runners $!"
for _ in $(seq 100); do
  "$app/vrexctl" --port $port --timeout 1 test > /dev/null 2>&1 &&
    "$app/vrexctl" --port $lport --timeout 1 vpn-test > /dev/null 2>&1 && break
  sleep 0.2
done
old_pids="$(installed_processes VrexWsService) $(installed_processes Lunvek)"
for p in $old_pids; do [ "$(stat -c %U /proc/$p)" = corvano ] || fail "by hand: pid $p is not corvano's"; done
[ $(wc -w <<< "$old_pids") = 2 ] || { cat "$tmp"/*.out; fail "by hand: running '$old_pids'"; }
# A search served by the gateway started by hand (registry-sim still runs):
# the recipe's database works.
sed "s|http://127.0.0.1:8088/|http://127.0.0.1:$regport/|g" "$app/examples/ricerca-autoveicolo.xml" > "$tmp/hand.xml"
"$app/vrexctl" --port $port send "$tmp/hand.xml" --wait --wait-limit 60 > "$tmp/hand.out" 2>&1 ||
  { cat "$tmp/hand.out" "$tmp/VrexWsService.out"; fail "the gateway started by hand does not serve a search"; }
# Lunvek hangs (stopped: a SIGTERM waits): the upgrade kills it after the
# stop time it was given, and starts the new program once it is gone.
hung=$(installed_processes Lunvek)
kill -STOP $hung
CORVANO_STOP_TIMEOUT=2 run_dpkg -i "$tmp/corvano_v2.deb"
for prog in VrexWsService Lunvek; do
  grep -q "systemd is not running; restarting $app/$prog" "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "upgrade without systemd: $prog not restarted"; }
done
grep -q "corvano: pid $hung did not stop within 2 s; killed (SIGKILL)" "$tmp/dpkg.out" ||
  { cat "$tmp/dpkg.out"; fail "upgrade without systemd: the hung Lunvek was not killed after 2 s"; }
[ "$(grep -c 'did not stop' "$tmp/dpkg.out")" = 1 ] || { cat "$tmp/dpkg.out"; fail "upgrade: the gateway was killed too"; }
read -r gateway_runner lunvek_runner <<< "$runners"
wait "$gateway_runner" 2>/dev/null || fail "the gateway started by hand did not stop cleanly for the upgrade"
# runuser stopped itself with its child (as a shell's job would): on again, it
# sees the child killed.
kill -CONT "$lunvek_runner" 2>/dev/null
wait "$lunvek_runner" 2>/dev/null && fail "the hung Lunvek ended by itself"
grep -qx 0 "$tmp/probe/uids" && fail "the upgrade loaded the gateway's LD_PRELOAD as root"
# The restarted processes are detached: they may still be on their way to
# the program (env, setpriv) and to their ports.
for _ in $(seq 100); do
  "$app/vrexctl" --port $port --timeout 1 test > /dev/null 2>&1 &&
    "$app/vrexctl" --port $lport --timeout 1 vpn-test > /dev/null 2>&1 && break
  sleep 0.2
done
"$app/vrexctl" --port $port --timeout 5 test > /dev/null 2>&1 || { cat "$tmp/dpkg.out" "$tmp/VrexWsService.out"; fail "the restarted gateway does not answer"; }
"$app/vrexctl" --port $lport --timeout 5 vpn-test > /dev/null 2>&1 || { cat "$tmp/lunvek.out"; fail "the restarted Lunvek does not answer"; }
for prog in VrexWsService Lunvek; do
  new=$(installed_processes $prog)
  [ -n "$new" ] && [ "$(readlink /proc/$new/exe)" = "$app/$prog" ] || fail "upgrade without systemd: $prog is not running the new program ($new)"
  [ "$(stat -c %U /proc/$new)" = corvano ] || fail "upgrade without systemd: $prog restarted as $(stat -c %U /proc/$new)"
done
[ "$(readlink /proc/$(installed_processes VrexWsService)/fd/1)" = "$tmp/VrexWsService.out" ] ||
  fail "the gateway restarted without its output file"
# Lunvek's earlier output file was root's: the restart writes to the
# service user's /var/log/corvano-lunvek.out instead, and says so.
[ "$(readlink /proc/$(installed_processes Lunvek)/fd/1)" = /var/log/corvano-lunvek.out ] ||
  fail "Lunvek restarted writing $(readlink /proc/$(installed_processes Lunvek)/fd/1)"
expect_owner /var/log/corvano-lunvek.out "640 corvano:corvano"
grep -q "corvano: $app/Lunvek started again; its output goes to /var/log/corvano-lunvek.out" "$tmp/dpkg.out" ||
  { cat "$tmp/dpkg.out"; fail "the upgrade did not say where Lunvek's output goes"; }
grep -q "corvano: $app/VrexWsService started again; its output goes to $tmp/VrexWsService.out" "$tmp/dpkg.out" ||
  { cat "$tmp/dpkg.out"; fail "the upgrade did not say where the gateway's output goes"; }
tr '\0' '\n' < /proc/$(installed_processes VrexWsService)/environ | grep -qx "LD_PRELOAD=$tmp/probe.so" ||
  fail "the gateway restarted without its environment"
[ "$(sort -u "$tmp/probe/uids")" = "$(id -u corvano)" ] || fail "the preload probe ran as: $(sort -u "$tmp/probe/uids" | tr '\n' ' ')"
tr '\0' ' ' < /proc/$(installed_processes VrexWsService)/cmdline | grep -q "/p:$port /l:1" || fail "the gateway restarted with other switches"
# Both services hang this time (stopped: a SIGTERM waits, as in a bridge
# connect that never returns): the removal stops them together and kills
# them once the default stop time (60 s) has passed by the clock, so that
# dpkg -r ends within 70 s.
hung_gateway=$(installed_processes VrexWsService)
hung_lunvek=$(installed_processes Lunvek)
kill -STOP $hung_gateway $hung_lunvek
start=$SECONDS
run_dpkg -r corvano
took=$((SECONDS - start))
echo "dpkg -r with both services hung: $took s"
for prog in VrexWsService Lunvek; do
  grep -q "systemd is not running; stopping $app/$prog" "$tmp/dpkg.out" || { cat "$tmp/dpkg.out"; fail "remove without systemd: $prog not stopped"; }
  [ -z "$(installed_processes $prog)" ] || fail "remove without systemd left $prog running"
done
grep -q "corvano: $app/VrexWsService (pid $hung_gateway) did not stop within 60 s; killed (SIGKILL)" "$tmp/dpkg.out" ||
  { cat "$tmp/dpkg.out"; fail "remove without systemd: the hung gateway was not killed after 60 s"; }
grep -q "corvano: $app/Lunvek (pid $hung_lunvek) did not stop within 60 s; killed (SIGKILL)" "$tmp/dpkg.out" ||
  { cat "$tmp/dpkg.out"; fail "remove without systemd: the hung Lunvek was not killed after 60 s"; }
[ $took -ge 59 ] || fail "remove without systemd killed after $took s, before the stop time of 60 s"
[ $took -lt 70 ] || fail "remove without systemd took $took s with a stop time of 60 s (at most 70 expected)"
grep -q '^systemctl\|^deb-systemd-invoke' "$CALLS" && { cat "$CALLS"; fail "remove without systemd called systemctl"; }
[ ! -L "$app/vpnCiscoCorvano_4_9.dll" ] || fail "remove left the dangling link to the bridge simulator"
[ -L "$app/vpnCiscoCorvano_4_10.dll" ] || fail "remove deleted a link to the administrator's own bridge"
run_dpkg -P corvano
echo "OK: $deb installed, upgraded to $version+1, removed and purged (with and without systemd)"
