#!/bin/sh
# A private VPN lab for the openconnect bridge tests: two network namespaces
# joined by a veth pair, an ocserv server in one of them and the client side
# in the other. Nothing leaves the two namespaces.
#
#   ocserv_lab.sh up   WORKDIR SERVER_NS CLIENT_NS
#   ocserv_lab.sh down SERVER_NS CLIENT_NS
#
# up builds in WORKDIR: a self-signed certificate for the server (server.crt,
# server.key) and its pin (pin), a private copy of /etc with the test accounts
# (ocserv logs in through PAM and pam_unix, which can demand and make a
# password change), ocserv.conf. It then starts ocserv: the VPN on
# 10.200.9.1:4443, tunnel network 192.168.199.0/24, name server 192.168.199.1
# (as VPNs push one: what a tunnel script makes of it). ocserv listens on every
# address of its namespace, so its HTTPS is also https://192.168.199.1:4443/,
# which the client reaches only through the tunnel.
#
# Accounts: mario (Giusta-2024), and the expired luigi and anna (Vecchia-2024).
# pam_unix takes new passwords of 8 characters or more.
#
# down stops every process of both namespaces and deletes them; it is safe to
# run on namespaces that are half made or gone.
set -u
export LC_ALL=C

down() {
    for ns in "$@"; do
        ip netns list 2>/dev/null | grep -q "^$ns\b" || continue
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            pids=$(ip netns pids "$ns" 2>/dev/null)
            [ -z "$pids" ] && break
            sleep 0.2
        done
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    return 0
}

fail() { echo "ocserv_lab: $*" >&2; exit 1; }

wait_listening() {  # ns port
    for _ in $(seq 1 50); do
        ip netns exec "$1" ss -Hltn "sport = :$2" 2>/dev/null | grep -q . && return 0
        sleep 0.1
    done
    return 1
}

up() {
    work=$1 srv=$2 cli=$3
    # ocserv's workers run as nobody and reach the socket in the work directory.
    chmod 755 "$work" || fail "cannot open up $work"
    ip netns add "$srv" || fail "cannot create network namespace $srv"
    ip netns add "$cli" || fail "cannot create network namespace $cli"
    ip link add vbo-s netns "$srv" type veth peer name vbo-c netns "$cli" || fail "cannot create veth pair"
    ip -n "$srv" addr add 10.200.9.1/24 dev vbo-s && ip -n "$cli" addr add 10.200.9.2/24 dev vbo-c &&
    ip -n "$srv" link set lo up && ip -n "$cli" link set lo up &&
    ip -n "$srv" link set vbo-s up && ip -n "$cli" link set vbo-c up || fail "cannot configure the veth pair"

    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=10.200.9.1" \
        -addext "subjectAltName=IP:10.200.9.1,IP:192.168.199.1" \
        -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null || fail "cannot make the certificate"
    pin=$(openssl x509 -in "$work/server.crt" -pubkey -noout | openssl pkey -pubin -outform der |
          openssl dgst -sha256 -binary | base64) || fail "cannot compute the certificate pin"
    echo "pin-sha256:$pin" > "$work/pin"

    cp -a /etc "$work/etc" 2>/dev/null || [ -f "$work/etc/passwd" ] || fail "cannot copy /etc"
    good=$(openssl passwd -6 Giusta-2024) && old=$(openssl passwd -6 Vecchia-2024) || fail "openssl passwd"
    for u in mario:5901 luigi:5902 anna:5903; do
        echo "${u%:*}:x:${u#*:}:${u#*:}::/nonexistent:/usr/sbin/nologin" >> "$work/etc/passwd"
    done
    # The third field is the day of the last change; 0 makes pam_unix demand a new password.
    echo "mario:$good:19000:0:99999:7:::" >> "$work/etc/shadow"
    echo "luigi:$old:0:0:99999:7:::" >> "$work/etc/shadow"
    echo "anna:$old:0:0:99999:7:::" >> "$work/etc/shadow"
    cat > "$work/etc/pam.d/ocserv" <<PAM
auth     required pam_unix.so nodelay
account  required pam_unix.so
password required pam_unix.so sha512 minlen=8 nodelay
PAM

    cat > "$work/ocserv.conf" <<CONF
auth = "pam"
tcp-port = 4443
socket-file = $work/ocserv.sock
pid-file = $work/ocserv.pid
server-cert = $work/server.crt
server-key = $work/server.key
run-as-user = nobody
run-as-group = nogroup
isolate-workers = false
max-clients = 16
max-same-clients = 16
keepalive = 30
dpd = 60
mobile-dpd = 60
try-mtu-discovery = false
auth-timeout = 30
cookie-timeout = 30
deny-roaming = false
use-occtl = false
device = vpns
predictable-ips = true
ipv4-network = 192.168.199.0
ipv4-netmask = 255.255.255.0
route = 192.168.199.0/255.255.255.0
ping-leases = false
dns = 192.168.199.1
CONF

    # ocserv sees the private /etc through a mount namespace of its own.
    ip netns exec "$srv" unshare -m sh -c \
        "mount --bind '$work/etc' /etc && exec ocserv -f -c '$work/ocserv.conf'" \
        > "$work/ocserv.log" 2>&1 < /dev/null &
    wait_listening "$srv" 4443 || fail "ocserv did not start: $(tail -5 "$work/ocserv.log")"
    return 0
}

case "${1:-}" in
    up) [ $# -eq 4 ] || fail "usage: $0 up WORKDIR SERVER_NS CLIENT_NS"
        up "$2" "$3" "$4" || { down "$3" "$4"; exit 1; } ;;
    down) shift; down "$@" ;;
    *) fail "usage: $0 up WORKDIR SERVER_NS CLIENT_NS | down SERVER_NS CLIENT_NS" ;;
esac
