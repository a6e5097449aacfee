#!/bin/bash
# Runs the client library's own tests built for Windows x86_64
# (corvano_client_tests.exe, beside corvano_client.dll) under Wine, in the
# prefix made by make_wine_prefix.sh.
#   run_wine_suite.sh BUILD_DIR PREFIX
# Exit code 77 (skipped) when Wine or the Windows build is not there and the
# test does not run as root (as root, scripts/deps.sh has installed both: a failure).
set -eu
out=$1
prefix=$2
exe=$out/corvano_client_tests.exe
missing=""
command -v wine >/dev/null || missing="Wine (Debian wine, wine64)"
[ -f "$exe" ] || missing="${missing:+$missing; }$exe (MinGW-w64, Debian g++-mingw-w64-x86-64 and libgtest-dev)"
if [ -n "$missing" ]; then
  . "$(dirname "$0")/../support/skips.sh"
  missing_tool "not there: $missing"
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
status=0
(cd "$out" && wine "$exe" --gtest_brief=1) || status=$?
wineserver -k 2>/dev/null || true
exit $status
