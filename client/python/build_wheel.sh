#!/bin/bash
# Builds the wheel of the Python package with the client library inside it,
# offline (Debian's python3-setuptools and python3-wheel):
#   build_wheel.sh LIBRARY OUT_DIR
# leaves OUT_DIR/corvano_client-VERSION-py3-none-PLATFORM.whl, and only that wheel.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
library=$1
out=$2
python=${CORVANO_PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here" "$work/src"
rm -rf "$work/src/tests" "$work/src/build" "$work/src"/*.egg-info
dest="$work/src/corvano_client/$(basename "$library" | sed 's/\.so\.[0-9.]*$/.so.1/')"
cp "$library" "$dest"
# The debugging information stays out of the wheel.
case "$dest" in *.so.1) strip --strip-debug "$dest" ;; esac
mkdir -p "$out"
rm -f "$out"/corvano_client-*.whl
PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1 "$python" -m pip wheel --quiet --no-build-isolation --no-index \
  --no-deps -w "$out" "$work/src"
ls "$out"/corvano_client-*.whl
