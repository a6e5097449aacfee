#!/usr/bin/env bash
# The confinement of both services' systemd units, as systemd itself rates it:
# "systemd-analyze security --offline=true" on the packaged unit files and on
# the units "VrexWsService /install" and "Lunvek /install" write; the overall
# exposure of each must be at most 1.7. The written units must confine as the
# packaged ones do: the same [Service] settings but for the paths of the
# installation (ExecStart, WorkingDirectory, ReadWritePaths), and in both the
# only writable path is the installation's directory.
#   check_unit_security.sh UNIT_SOURCE_DIR VREXWSSERVICE LUNVEK
set -uo pipefail
UNITS=$1 GATEWAY=$2 LUNVEK=$3
LIMIT=1.7

. "$(dirname "$0")/../support/skips.sh"
command -v systemd-analyze > /dev/null || missing_tool "systemd-analyze not found (Debian package systemd)"
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The exposure figure ("→ Overall exposure level for X.service: 1.6 OK");
# when systemd-analyze fails, its words on standard error and status 1.
exposure() {
  local out
  out=$(systemd-analyze security --offline=true --no-pager "$1" 2>&1) || { echo "$out" >&2; return 1; }
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<< "$out" | tail -1
}
# The [Service] settings but for the installation's paths, sorted.
confinement() {
  sed -n '/^\[Service\]/,/^\[/p' "$1" | grep -v '^\[\|^#\|^$\|^ExecStart=\|^WorkingDirectory=\|^ReadWritePaths=' | sort
}
value_of() { sed -n "s/^$2=//p" "$1"; }

mkdir "$tmp/units"
for prog in "$GATEWAY" "$LUNVEK"; do
  env -u CORVANO_SYSTEMCTL "$prog" /install --unit-dir "$tmp/units" > "$tmp/install.out" 2>&1 ||
    { cat "$tmp/install.out"; fail "$prog /install"; }
done

status=0
for name in ServiceVrexWs ServiceLunvek; do
  shipped=$UNITS/$name.service written=$tmp/units/$name.service
  [ -f "$written" ] || fail "/install wrote no $name.service"
  for unit in "$shipped" "$written"; do
    figure=$(exposure "$unit") || fail "systemd-analyze security failed on $unit"
    [[ $figure =~ ^[0-9]+(\.[0-9]+)?$ ]] || fail "no exposure figure for $unit (read '$figure')"
    echo "$name ($unit): exposure $figure"
    awk -v f="$figure" -v l="$LIMIT" 'BEGIN { exit !(f <= l) }' ||
      { systemd-analyze security --offline=true --no-pager "$unit" | grep '✗'; echo "FAIL: $unit: exposure $figure above $LIMIT"; status=1; }
    [ "$(value_of "$unit" ReadWritePaths)" = "$(value_of "$unit" WorkingDirectory)" ] ||
      { echo "FAIL: $unit: ReadWritePaths is not the installation's directory"; status=1; }
  done
  if ! diff <(confinement "$shipped") <(confinement "$written") > "$tmp/diff"; then
    echo "FAIL: $name: the unit /install writes confines otherwise than the packaged one (< packaged, > written):"
    cat "$tmp/diff"
    status=1
  fi
done
exit $status
