#!/usr/bin/env bash
# Installs the Debian packages a command needs, by the command:
#   deps.sh run    what "make run" builds and starts (the build's compiler,
#                  libraries and headers, the embedded Firebird engine);
#   deps.sh test   that, and every tool the tests drive (the default).
# Each package is named for the command or file the project uses from it.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail
RUN_PKGS=(g++ cmake make pkg-config
          firebird3.0-server-core libfbclient2 firebird-dev
          libpugixml-dev libexpat1-dev libcurl4-openssl-dev libssl-dev uuid-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev)
TEST_PKGS=(clang                      # the thread-safety stage
           firebird3.0-utils          # gbak
           firebird3.0-server         # /usr/sbin/firebird, the server runs
           openconnect ocserv iproute2 # the VPN lab (openconnect, ocserv, ip)
           prometheus                 # prometheus, promtool
           chromium curl openssl
           systemd                    # systemd-analyze
           adduser util-linux         # adduser; setpriv, unshare, findmnt
           python3 python3-pytest python3-setuptools python3-pip python3-wheel python3-venv
           g++-mingw-w64-x86-64       # x86_64-w64-mingw32-g++-posix
           g++-mingw-w64-i686         # i686-w64-mingw32-g++-posix
           wine wine64)               # wine
case "${1:-test}" in
  run) PKGS=("${RUN_PKGS[@]}") ;;
  test) PKGS=("${RUN_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  *) echo "deps.sh: 'run' or 'test', not '$1'" >&2; exit 2 ;;
esac
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
