#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail
PKGS=(g++ cmake make clang pkg-config
      firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils firebird3.0-server
      libpugixml-dev libexpat1-dev libcurl4-openssl-dev libssl-dev uuid-dev
      libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
      openconnect ocserv iproute2
      prometheus chromium curl openssl
      systemd adduser python3
      g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
      python3-pytest python3-setuptools python3-pip python3-wheel python3-venv)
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
