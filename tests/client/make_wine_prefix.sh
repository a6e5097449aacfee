#!/bin/bash
# Makes the Wine prefix the Windows tests run in, once per build tree (the
# first start of Wine takes tens of seconds). Exit code 77 (skipped) when
# Wine is not installed (scripts/deps.sh installs wine).
#   make_wine_prefix.sh PREFIX
set -eu
prefix=$1
if ! command -v wine >/dev/null; then
  . "$(dirname "$0")/../support/skips.sh"
  missing_tool "Wine (the wine command, Debian wine) is not installed"
fi
if [ -f "$prefix/system.reg" ] && [ -f "$prefix/.complete" ]; then
  exit 0
fi
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot -i
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "wineboot made no prefix in $prefix"; exit 1; }
touch "$prefix/.complete"
