#!/usr/bin/env bash
# The packaged services as their systemd units run them, without systemd:
# the package's tree (dpkg -x) laid out as the postinst leaves it, both
# services started as an unprivileged user with no capability and no way to
# gain one, under the units' umask, with memory that is never writable and
# executable at once and only the system calls of an ordinary service, in a
# private mount namespace where everything is
# read-only but the installation directory, /tmp is private and /dev holds
# only the basic devices. A VPN connect through Lunvek and a search through
# the gateway (the bridge simulator, registry-sim as the registry) must work
# end to end there, and everything the services wrote must be that user's,
# closed to others.
#   check_confined_run.sh BUILD REGISTRY_SIM RESPONSES
set -uo pipefail
. "$(dirname "$0")/confinement.sh"

if [ "${1:-}" = --confined ]; then
  # ---- Inside the private mount namespace, still root. ----
  set -u
  fail() { echo "FAIL: $*"; exit 1; }
  # The installation on a tmpfs over /opt (a real /opt/corvano stays
  # untouched), as the postinst leaves it: programs root's, the directory
  # root:service group 1770, the administrator's settings root's and
  # readable by the group.
  mount -t tmpfs -o mode=0755 tmpfs /opt || fail "tmpfs on /opt"
  cp -a "$TREE/opt/corvano" /opt/corvano || fail "copy of the package tree"
  chown root:"$SGID" /opt/corvano && chmod 1770 /opt/corvano
  ln -s bridges/vpnbridge-sim.so /opt/corvano/vpnCiscoCorvano_4_9.dll
  printf '[VREX]\nTempoControllo=20\n' > /opt/corvano/VrexWsService.ini
  printf '[LUNVEK]\nClientAmmessi=127.0.0.1\n' > /opt/corvano/Lunvek.ini
  chgrp "$SGID" /opt/corvano/*.ini && chmod 0640 /opt/corvano/*.ini
  # The units' environment file and the bridge simulator's configuration.
  mkdir /opt/conf
  printf 'accept=demo:demo\nconfirm_password_change=1\n' > /opt/conf/vpnbridge-sim.conf
  printf 'VPNBRIDGE_SIM_CONFIG=/opt/conf/vpnbridge-sim.conf\nCORVANO_VPN_WAIT=200,4\nCORVANO_SETTINGS=/opt/conf/settings.ini\n' \
    > /opt/conf/environment
  sed "s|http://127.0.0.1:8088/|http://127.0.0.1:$REGPORT/|g" /opt/corvano/examples/ricerca-autoveicolo.xml > /opt/conf/search.xml
  sed "s|http://127.0.0.1:8088/|http://127.0.0.1:$REGPORT/|g" /opt/corvano/examples/cambio-password-vpn.xml > /opt/conf/password.xml
  cp "$SYSCALLS" /opt/conf/syscalls
  write_launcher /opt/conf/launch.py /opt/conf/syscalls
  chmod -R a+rX /opt/conf

  # PrivateDevices: a /dev of its own with the basic devices and /dev/shm.
  private_dev 0
  # ProtectSystem=strict: every mount read-only but the API file systems.
  read_only_system
  # PrivateTmp, then ReadWritePaths=/opt/corvano.
  mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs -o mode=1777 tmpfs /var/tmp || fail "private /tmp"
  mount --bind /opt/corvano /opt/corvano && mount -o remount,bind,rw /opt/corvano || fail "writable /opt/corvano"
  out=$(mktemp -d)   # the test's own output, in the private /tmp
  touch /etc/.corvano-probe 2> /dev/null && { rm -f /etc/.corvano-probe; fail "/etc is writable in the namespace"; }
  touch /opt/conf/probe 2> /dev/null && fail "/opt/conf is writable in the namespace"
  touch /opt/corvano/.probe && rm /opt/corvano/.probe || fail "/opt/corvano is not writable in the namespace"

  # The service user: its own uid and group only, no capability, no new
  # privileges, the units' UMask; then, last before the program as systemd
  # does it, no memory both writable and executable (PR_SET_MDWE, which stays
  # across exec: what MemoryDenyWriteExecute gives) and only the system calls
  # of @system-service, the others failing with EPERM (SystemCallFilter,
  # SystemCallErrorNumber), through libseccomp.
  as_service() {
    umask 0027
    set -a; . /opt/conf/environment; set +a
    exec /usr/bin/setpriv --reuid="$SUID" --regid="$SGID" $SGROUPS --inh-caps=-all --bounding-set=-all --no-new-privs \
      -- /usr/bin/python3 /opt/conf/launch.py "$@"
  }
  marker=$(mktemp -p /opt/corvano .started.XXXXXX)
  cd /
  as_service /opt/corvano/VrexWsService /p:$PORT /l:1 > "$out/gateway.out" 2>&1 &
  gateway=$!
  as_service /opt/corvano/Lunvek /p:$LPORT /l:1 > "$out/lunvek.out" 2>&1 &
  lunvek=$!
  stop() {
    kill -TERM $gateway $lunvek 2> /dev/null
    wait $gateway; local g=$?
    wait $lunvek; local l=$?
    [ $g = 0 ] && [ $l = 0 ] || { cat "$out/gateway.out" "$out/lunvek.out"; fail "stop: gateway $g, Lunvek $l"; }
  }
  trap 'kill -KILL $gateway $lunvek 2> /dev/null' EXIT
  ctl() { /opt/corvano/vrexctl "$@"; }
  for _ in $(seq 150); do
    ctl --port $PORT --timeout 1 test > /dev/null 2>&1 && ctl --port $LPORT --timeout 1 vpn-test > /dev/null 2>&1 && break
    sleep 0.2
  done
  ctl --port $PORT --timeout 1 test > /dev/null 2>&1 || { cat "$out/gateway.out"; fail "the confined gateway does not answer"; }
  ctl --port $LPORT --timeout 1 vpn-test > /dev/null 2>&1 || { cat "$out/lunvek.out"; fail "the confined Lunvek does not answer"; }
  for pid in $gateway $lunvek; do
    [ "$(stat -c %u "/proc/$pid")" = "$SUID" ] || fail "pid $pid does not run as the service user"
    grep -q '^CapEff:[[:space:]]*0*$' "/proc/$pid/status" || fail "pid $pid holds capabilities: $(grep Cap "/proc/$pid/status")"
    grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$pid/status" || fail "pid $pid may gain privileges"
    grep -q '^Seccomp:[[:space:]]*2$' "/proc/$pid/status" || fail "pid $pid runs without its system call filter"
  done

  ctl --port $LPORT vpn-connect demo demo > "$out/connect.out" 2>&1 || { cat "$out/connect.out" "$out/lunvek.out"; fail "vpn-connect through the confined Lunvek"; }
  ctl --port $LPORT vpn-stop > "$out/vpnstop.out" 2>&1 || { cat "$out/vpnstop.out"; fail "vpn-stop through the confined Lunvek"; }
  ctl --port $PORT send /opt/conf/search.xml --wait --wait-limit 60 > "$out/send.out" 2>&1 ||
    { cat "$out/send.out" "$out/gateway.out"; fail "the search through the confined gateway failed"; }
  grep -q "Esito 1 (done)" "$out/send.out" || { cat "$out/send.out"; fail "no result from the confined gateway"; }
  # A VPN password change, with the simulator set up as README's A7 says.
  ctl --port $PORT send /opt/conf/password.xml --wait --wait-limit 60 > "$out/password.out" 2>&1 ||
    { cat "$out/password.out" "$out/gateway.out"; fail "the VPN password change through the confined gateway failed"; }
  grep -q "Esito 1 (done)" "$out/password.out" || { cat "$out/password.out"; fail "the VPN password change was refused"; }
  kill -HUP $gateway
  for _ in $(seq 150); do ls /opt/corvano/backup/*.fbk > /dev/null 2>&1 && break; sleep 0.2; done
  ls /opt/corvano/backup/*.fbk > /dev/null 2>&1 || { cat "$out/gateway.out"; fail "no backup from the confined gateway"; }
  stop

  # What they wrote: the service user's, nothing for others.
  [ -f /opt/corvano/richieste.fdb ] || fail "no database"
  ls /opt/corvano/vrex*.log /opt/corvano/Lunvek*.log > /dev/null || fail "no daily logs"
  written=$(find /opt/corvano -newer "$marker" ! -path /opt/corvano)
  [ -n "$written" ] || fail "the services wrote nothing"
  for f in $written; do
    [ "$(stat -c %u "$f")" = "$SUID" ] || fail "$f: owned by $(stat -c %U "$f"), not the service user"
    [ $(( 0$(stat -c %a "$f") & 7 )) = 0 ] || fail "$f: mode $(stat -c %a "$f") opens it to others"
  done
  echo "written by the confined services:"; ls -la /opt/corvano | grep -v ' root '
  for f in VrexWsService Lunvek vrexctl; do
    [ "$(stat -c '%U %a' /opt/corvano/$f)" = "root 755" ] || fail "/opt/corvano/$f was changed"
  done
  exit 0
fi

# ---- Outside: the checks, the package tree, the registry. ----
BUILD=$1 REGISTRY_SIM=$2 RESPONSES=$3
. "$(dirname "$0")/../support/skips.sh"
fail() { echo "FAIL: $*"; exit 1; }
deb=$(ls -t "$BUILD"/corvano_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || missing_tool "no package in $BUILD; run 'make package' first"
[ "$BUILD/bin/VrexWsService" -nt "$deb" ] && missing_tool "$deb is older than $BUILD/bin/VrexWsService; run 'make package' again"
[ "$(id -u)" = 0 ] || machine_skip "the confinement needs root to set up (mount namespace, user switch)"
unshare -m true 2> /dev/null || machine_skip "no mount namespaces (unshare -m) here"
for tool in setpriv findmnt /usr/bin/python3 systemd-analyze; do command -v $tool > /dev/null || fail "$tool not found"; done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"
chmod 755 "$tmp"

# The service user: the package's corvano when this machine has it, else an
# id no one uses (no entry in the user database: its own group only).
service_user

pick_port() {
  local p
  while :; do
    p=$(( 20000 + RANDOM % 12000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
PORT=$(pick_port)
LPORT=$(pick_port)
REGPORT=$(pick_port)
while [ "$LPORT" = "$PORT" ]; do LPORT=$(pick_port); done
while [ "$REGPORT" = "$PORT" ] || [ "$REGPORT" = "$LPORT" ]; do REGPORT=$(pick_port); done

# The registry stands for a remote host: not confined.
"$REGISTRY_SIM" --port "$REGPORT" --responses "$RESPONSES" --account demo:demo > "$tmp/registry.out" 2>&1 &
pids+=($!)
# The system calls of @system-service, its groups expanded.
system_service_syscalls @system-service | sort -u > "$tmp/syscalls"
[ "$(wc -l < "$tmp/syscalls")" -gt 100 ] || fail "@system-service lists only $(wc -l < "$tmp/syscalls") system calls"
export TREE="$tmp/root" SYSCALLS="$tmp/syscalls" SUID SGID SGROUPS PORT LPORT REGPORT
unshare -m --propagation private bash "$0" --confined
status=$?
[ $status = 0 ] || { echo "--- registry-sim:"; tail -5 "$tmp/registry.out"; }
[ $status = 0 ] && echo "OK: both services ran confined as uid $SUID and answered end to end"
exit $status
