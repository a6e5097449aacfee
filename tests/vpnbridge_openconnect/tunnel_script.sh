#!/bin/sh
# The tunnel script of the bridge tests: configures the tunnel interface the
# way vpnc-script would, without touching DNS or anything outside the client
# namespace.
case "$reason" in
    connect)
        ip link set dev "$TUNDEV" up mtu "${INTERNAL_IP4_MTU:-1300}" &&
        ip addr add "$INTERNAL_IP4_ADDRESS/32" dev "$TUNDEV" &&
        ip route add 192.168.199.0/24 dev "$TUNDEV" ;;
esac
