#!/usr/bin/env bash
# Lunvek with the openconnect bridge, confined as its unit confines it plus
# the drop-in of README (A7) that lets the bridge make the tunnel, without
# systemd, against a real ocserv (tests/vpnbridge_openconnect/ocserv_lab.sh).
# The package's tree as the postinst leaves it, the bridge installed beside
# Lunvek with the default tunnel script (vpnc-script), Lunvek started in the
# lab's client network namespace as an unprivileged user under the units'
# umask, memory never writable and executable at once, only the system calls
# of an ordinary service and only the address families the unit allows, in a
# private mount namespace read-only but for the installation directory, with
# a /dev of the basic devices.
#
# What the drop-in gives, line by line, and what each is for:
#   AmbientCapabilities=CAP_NET_ADMIN, CapabilityBoundingSet=CAP_NET_ADMIN
#       openconnect creates the tunnel interface (TUNSETIFF) and the tunnel
#       script configures it (ip link/addr/route): both need CAP_NET_ADMIN,
#       which the service's user holds as an ambient capability so that it
#       passes to openconnect and the script; without it openconnect stops
#       at TUNSETIFF;
#   PrivateDevices=no, DeviceAllow=/dev/net/tun rw
#       the tun device, the only one beside the basic devices that the
#       unit's DevicePolicy=closed lets through (here: a /dev of the basic
#       devices and the tun device); without it the tunnel cannot be made;
#   RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK
#       ip talks to the kernel over netlink; without it vpnc-script leaves
#       the interface unconfigured, yet ends well: openconnect reports a
#       tunnel through which nothing passes, which the HTTPS test (the
#       server's address inside the tunnel) shows;
#   RuntimeDirectory=vpnc (RuntimeDirectoryPreserve=yes: both units share it)
#       vpnc-script keeps in /run/vpnc what it restores at the disconnect
#       (routes, resolv.conf): on the read-only /run the script fails as soon
#       as the VPN pushes a name server, and the connect with it.
# /etc/resolv.conf is not among them: it is root's, so the service's user
# cannot write it even on a writable mount (ReadWritePaths=/etc/resolv.conf);
# vpnc-script's attempt fails without failing the connect, and the VPN's
# name server (the lab pushes one) is not applied either way.
# The drop-in run must connect through Lunvek's CONNECT and come down with
# its STOP; a run without each of those allowances (and with the unit alone)
# must fail the CONNECT, for that allowance's reason, and leave no tunnel.
#   check_confined_openconnect.sh BUILD OCSERV_LAB_SCRIPT
set -uo pipefail
. "$(dirname "$0")/confinement.sh"

if [ "${1:-}" = --confined ]; then
  # ---- In the lab's client network namespace and a private mount namespace, still root. ----
  fail() { echo "FAIL [$CASE]: $*"; exit 1; }
  mount -t tmpfs -o mode=0755 tmpfs /opt || fail "tmpfs on /opt"
  cp -a "$TREE/opt/corvano" /opt/corvano || fail "copy of the package tree"
  chown root:"$SGID" /opt/corvano && chmod 1770 /opt/corvano
  install -m 755 "$BRIDGE" /opt/corvano/vpnCiscoCorvano_4_9.dll || fail "the bridge"
  # No script line: the default tunnel script, vpnc-script.
  # The HTTPS test's address is the server's, reachable only through the
  # tunnel: a tunnel whose interface the script could not configure fails it.
  mkdir /opt/conf
  cp "$LAB_CERT" /opt/conf/server.crt
  printf 'host = %s\nservercert = %s\nconnect_timeout = 5\nhttps_test_url = %s\nhttps_test_cafile = %s\nhttps_test_timeout = 3\n' \
    "$LAB_SERVER" "$PIN" https://192.168.199.1:4443/ /opt/conf/server.crt > /opt/corvano/vpnbridge-openconnect.conf
  printf '[LUNVEK]\nClientAmmessi=127.0.0.1\n' > /opt/corvano/Lunvek.ini
  chgrp "$SGID" /opt/corvano/*.ini /opt/corvano/*.conf && chmod 0640 /opt/corvano/*.ini /opt/corvano/*.conf
  printf 'CORVANO_VPN_WAIT=200,4\n' > /opt/conf/environment
  cp "$SYSCALLS" /opt/conf/syscalls
  write_launcher /opt/conf/launch.py /opt/conf/syscalls
  chmod -R a+rX /opt/conf

  # The devices: the basic ones (PrivateDevices=yes, or DevicePolicy=closed
  # without it), and the tun device where the case allows it.
  private_dev "$TUN"
  # /run of its own (this namespace needs nothing of the host's), and with
  # RuntimeDirectory=vpnc the service user's /run/vpnc, where vpnc-script
  # keeps what it restores at the disconnect.
  mount -t tmpfs -o mode=0755 tmpfs /run || fail "tmpfs on /run"
  if [ "$RUNDIR" = 1 ]; then
    mkdir -m 0755 /run/vpnc && chown "$SUID:$SGID" /run/vpnc || fail "/run/vpnc"
  fi
  # The host's resolv.conf stays untouched: a copy (root's, as the file) in
  # its place.
  cp /etc/resolv.conf /opt/resolv.conf && chmod 0644 /opt/resolv.conf &&
    mount --bind /opt/resolv.conf /etc/resolv.conf || fail "resolv.conf copy"
  # ProtectSystem=strict, PrivateTmp, ReadWritePaths=/opt/corvano (and the
  # runtime directory, and resolv.conf where the case says).
  read_only_system
  mount -t tmpfs -o mode=1777 tmpfs /tmp && mount -t tmpfs -o mode=1777 tmpfs /var/tmp || fail "private /tmp"
  mount --bind /opt/corvano /opt/corvano && mount -o remount,bind,rw /opt/corvano || fail "writable /opt/corvano"
  if [ "$RUNDIR" = 1 ]; then
    mount --bind /run/vpnc /run/vpnc && mount -o remount,bind,rw /run/vpnc || fail "writable /run/vpnc"
  fi
  if [ "$RESOLV" = 1 ]; then
    mount -o remount,bind,rw /etc/resolv.conf || fail "writable /etc/resolv.conf"
  fi
  resolvconf=$(cat /etc/resolv.conf)
  # /dev/log, which systemd gives every service: the bridge says there why a
  # connect failed, with openconnect's last words.
  out=$(mktemp -d)   # the test's own output, in the private /tmp
  /usr/bin/python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o666)
with open(sys.argv[2], "ab", buffering=0) as log:
    while True:
        log.write(s.recv(65536).rstrip(b"\0") + b"\n")' /dev/log "$out/syslog" &
  syslog=$!
  trap 'kill -KILL $syslog 2> /dev/null' EXIT
  for _ in $(seq 50); do [ -S /dev/log ] && break; sleep 0.05; done
  [ -S /dev/log ] || fail "no /dev/log"
  touch /etc/.corvano-probe 2> /dev/null && { rm -f /etc/.corvano-probe; fail "/etc is writable in the namespace"; }
  touch /run/.corvano-probe 2> /dev/null && { rm -f /run/.corvano-probe; fail "/run is writable in the namespace"; }

  # The service user with the case's capabilities (ambient, so that they
  # reach openconnect and the script, and the bounding set), no new
  # privileges, the units' UMask, then PR_SET_MDWE and two seccomp filters:
  # the system calls of @system-service (others EPERM) and socket() only for
  # the case's address families (others EAFNOSUPPORT, as
  # RestrictAddressFamilies= does it).
  if [ -n "$CAPS" ]; then
    capopts=(--inh-caps="-all,+$CAPS" --ambient-caps="+$CAPS" --bounding-set="-all,+$CAPS")
  else
    capopts=(--inh-caps=-all --bounding-set=-all)
  fi
  as_service() {
    umask 0027
    set -a; . /opt/conf/environment; set +a
    exec /usr/bin/setpriv --reuid="$SUID" --regid="$SGID" $SGROUPS "${capopts[@]}" --no-new-privs \
      -- /usr/bin/python3 /opt/conf/launch.py "$@"
  }
  cd /
  FAMILIES=$FAMILIES as_service /opt/corvano/Lunvek /p:$LPORT /l:1 > "$out/lunvek.out" 2>&1 &
  lunvek=$!
  trap 'kill -KILL $lunvek $syslog 2> /dev/null' EXIT
  ctl() { /opt/corvano/vrexctl --port $LPORT "$@"; }
  for _ in $(seq 150); do
    kill -0 $lunvek 2> /dev/null || { cat "$out/lunvek.out"; fail "Lunvek did not start"; }
    ctl --timeout 1 vpn-test > /dev/null 2>&1 && break
    sleep 0.1
  done
  ctl --timeout 1 vpn-test > /dev/null 2>&1 || { cat "$out/lunvek.out"; fail "the confined Lunvek does not answer"; }
  grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$lunvek/status" || fail "Lunvek may gain privileges"
  grep -q '^Seccomp_filters:[[:space:]]*2$' "/proc/$lunvek/status" || fail "Lunvek runs without its two filters"
  [ "$(stat -c %u "/proc/$lunvek")" = "$SUID" ] || fail "Lunvek does not run as the service user"
  want=0000000000000000
  [ -n "$CAPS" ] && want=0000000000001000   # CAP_NET_ADMIN (12)
  for set in CapEff CapBnd CapAmb; do
    grep -q "^$set:[[:space:]]*$want$" "/proc/$lunvek/status" || fail "Lunvek's $set is not $want: $(grep Cap "/proc/$lunvek/status")"
  done

  tunnels() { ip -o link show type tun 2> /dev/null; }
  # openconnect in this network namespace (other tests may run theirs).
  openconnects() {
    local p
    for p in $(pgrep -x openconnect); do
      [ "$(readlink "/proc/$p/ns/net")" = "$(readlink /proc/self/ns/net)" ] && echo "$p"
    done
  }
  ctl vpn-connect mario Giusta-2024 > "$out/connect.out" 2>&1
  connected=$?
  echo "  vpn-connect: exit $connected, $(tr '\n' ' ' < "$out/connect.out")"
  grep -a vpnbridge-openconnect "$out/syslog" | sed 's/^/  /' 
  if [ "$EXPECT" = up ]; then
    [ $connected = 0 ] && grep -q "status 2" "$out/connect.out" || { cat "$out/lunvek.out" /opt/corvano/Lunvek*.log; fail "the CONNECT failed"; }
    [ -n "$(tunnels)" ] || fail "no tunnel interface after the CONNECT"
    ip route get 192.168.199.1 | grep -q "dev $(tunnels | head -1 | cut -d: -f2 | tr -d ' ')" ||
      fail "the VPN's network is not routed through the tunnel: $(ip route)"
    [ "$(stat -c %u "/proc/$(openconnects | head -1)")" = "$SUID" ] || fail "openconnect does not run as the service user"
    [ "$(cat /etc/resolv.conf)" = "$resolvconf" ] || fail "resolv.conf was changed: $(cat /etc/resolv.conf)"
  else
    [ $connected != 0 ] && grep -q "status 1" "$out/connect.out" || fail "the CONNECT did not fail"
    grep -a "connect failed" "$out/syslog" | grep -qE "$REASON" || fail "the CONNECT failed for another reason than $REASON"
    [ -z "$(tunnels)" ] || fail "a tunnel after a failed CONNECT: $(tunnels)"
  fi
  ctl vpn-stop > "$out/vpnstop.out" 2>&1 || { cat "$out/vpnstop.out"; fail "vpn-stop"; }
  for _ in $(seq 100); do [ -z "$(openconnects)$(tunnels)" ] && break; sleep 0.1; done
  [ -z "$(openconnects)" ] || fail "openconnect still runs after the STOP"
  [ -z "$(tunnels)" ] || fail "the tunnel is still there after the STOP: $(tunnels)"
  kill -TERM $lunvek
  wait $lunvek || { cat "$out/lunvek.out"; fail "Lunvek's stop: exit $?"; }
  exit 0
fi

# ---- Outside: the checks, the package tree, the lab, one run per case. ----
BUILD=$1 LAB=$2
. "$(dirname "$0")/../support/skips.sh"
fail() { echo "FAIL: $*"; exit 1; }
deb=$(ls -t "$BUILD"/corvano_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || missing_tool "no package in $BUILD; run 'make package' first"
[ "$BUILD/bin/Lunvek" -nt "$deb" ] && missing_tool "$deb is older than $BUILD/bin/Lunvek; run 'make package' again"
[ "$(id -u)" = 0 ] || machine_skip "needs root to create network namespaces and to set up the confinement"
for program in ip ocserv openconnect openssl ss unshare; do
  PATH=$PATH:/usr/sbin:/sbin command -v $program > /dev/null || missing_tool "$program is not installed (scripts/deps.sh installs it)"
done
[ -x /usr/share/vpnc-scripts/vpnc-script ] || missing_tool "no vpnc-script (Debian package vpnc-scripts, which openconnect brings)"
[ -r /dev/net/tun ] && [ -w /dev/net/tun ] || machine_skip "/dev/net/tun is not available, so openconnect cannot make a tunnel"
unshare -m true 2> /dev/null || machine_skip "no mount namespaces (unshare -m) here"
for tool in setpriv findmnt pgrep /usr/bin/python3 systemd-analyze; do command -v $tool > /dev/null || fail "$tool not found"; done
BRIDGE=$BUILD/bin/vpnbridge-openconnect.so
[ -f "$BRIDGE" ] || fail "no $BRIDGE"

tmp=$(mktemp -d)
chmod 755 "$tmp"
# The lab's names end in this process's id, as those of the bridge's tests:
# a lab left behind by a killed run is taken down by the next one.
SNS=vbo-s-$$ CNS=vbo-c-$$
cleanup() {
  sh "$LAB" down "$SNS" "$CNS"
  rm -rf "$tmp"
}
trap cleanup EXIT
for ns in $(ip netns list 2> /dev/null | grep -oE '^vbo-[sc]-[0-9]+'); do
  kill -0 "${ns##*-}" 2> /dev/null || sh "$LAB" down "$ns"
done
mkdir "$tmp/lab" && chmod 755 "$tmp/lab"
timeout 40 sh "$LAB" up "$tmp/lab" "$SNS" "$CNS" > "$tmp/lab.out" 2>&1 ||
  fail "the VPN lab cannot be made here: $(cat "$tmp/lab.out")"
dpkg-deb -x "$deb" "$tmp/root" || fail "dpkg-deb -x"

service_user
system_service_syscalls @system-service | sort -u > "$tmp/syscalls"
[ "$(wc -l < "$tmp/syscalls")" -gt 100 ] || fail "@system-service lists only $(wc -l < "$tmp/syscalls") system calls"
# Lunvek's port: the client namespace holds nothing else.
LPORT=$(( 20000 + RANDOM % 12000 ))
export TREE="$tmp/root" SYSCALLS="$tmp/syscalls" BRIDGE SUID SGID SGROUPS LPORT
export LAB_SERVER=10.200.9.1:4443 LAB_CERT=$tmp/lab/server.crt PIN=$(cat "$tmp/lab/pin")

# name | capabilities | tun device | address families | /run/vpnc |
# resolv.conf writable | expected | why the connect fails (the bridge's log
# line). Without the tun device vpnc-script's pre-init waits for one (up to
# 10 s) and the bridge's connect_timeout ends the connect.
base="AF_INET AF_INET6 AF_UNIX"
cases=(
  "unit and drop-in|net_admin|1|$base AF_NETLINK|1|0|up|"
  "unit, drop-in and ReadWritePaths=/etc/resolv.conf|net_admin|1|$base AF_NETLINK|1|1|up|"
  "unit alone||0|$base|0|0|down|no tunnel within"
  "drop-in without CAP_NET_ADMIN||1|$base AF_NETLINK|1|0|down|TUNSETIFF\): Operation not permitted"
  "drop-in without /dev/net/tun|net_admin|0|$base AF_NETLINK|1|0|down|no tunnel within"
  "drop-in without AF_NETLINK|net_admin|1|$base|1|0|down|HTTPS test of https://192.168.199.1:4443/ failed"
  "drop-in without RuntimeDirectory=vpnc|net_admin|1|$base AF_NETLINK|0|0|down|tunnel script failed.*/var/run/vpnc': Read-only"
)
# The drop-in the package ships and an upgrade installs for a site with
# this bridge: its allowances read from the file itself, so that the case
# fails when the file loses one of them.
dropin=$tmp/root/usr/share/corvano/systemd/openconnect-tunnel.conf
[ -f "$dropin" ] || fail "the package ships no $dropin"
d_caps= d_tun=0 d_families=$base d_rundir=0
while IFS= read -r line; do
  case "$line" in
  '' | '#'* | '[Service]' | CapabilityBoundingSet=CAP_NET_ADMIN | PrivateDevices=no | RuntimeDirectoryPreserve=yes) ;;
  AmbientCapabilities=CAP_NET_ADMIN) d_caps=net_admin ;;
  'DeviceAllow=/dev/net/tun rw') d_tun=1 ;;
  RestrictAddressFamilies=*) d_families=${line#*=} ;;
  RuntimeDirectory=vpnc) d_rundir=1 ;;
  *) fail "$dropin: a line this test does not model: $line" ;;
  esac
done < "$dropin"
cases+=("the package's drop-in, as an upgrade installs it|$d_caps|$d_tun|$d_families|$d_rundir|0|up|")
status=0
for c in "${cases[@]}"; do
  IFS='|' read -r CASE CAPS TUN FAMILIES RUNDIR RESOLV EXPECT REASON <<< "$c"
  echo "case: $CASE (tunnel expected $EXPECT)"
  CASE=$CASE CAPS=$CAPS TUN=$TUN FAMILIES=$FAMILIES RUNDIR=$RUNDIR RESOLV=$RESOLV EXPECT=$EXPECT REASON=$REASON \
    ip netns exec "$CNS" unshare -m --propagation private bash "$0" --confined || status=1
done
[ $status = 0 ] || { echo "--- ocserv:"; tail -5 "$tmp/lab/ocserv.log"; exit 1; }
echo "OK: Lunvek made the tunnel confined as unit and drop-in, and failed without each allowance"
