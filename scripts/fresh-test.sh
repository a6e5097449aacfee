#!/usr/bin/env bash
# The test command as a machine that has never seen the project runs it:
#   - a fresh clone of this checkout's HEAD (what is committed, nothing else)
#     in DIR (default /tmp/corvano-fresh-test, emptied first);
#   - in a private mount namespace where /dev has no system log socket
#     (/dev/log), /run/dbus and /run/systemd are empty (no D-Bus, no systemd
#     as PID 1, as sd_booted() sees it);
#   - with a clean environment: a new empty HOME, PATH=/usr/sbin:/usr/bin:/sbin:/bin,
#     CI=true and nothing else of the caller's.
# Then "make test" there, whose exit status this script returns. Root is
# needed for the namespace (and, as in CI, for the tests that need it).
#   bash scripts/fresh-test.sh [DIR]      (make fresh-test)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-/tmp/corvano-fresh-test}
[ "$(id -u)" = 0 ] || { echo "fresh-test: needs root (a private mount namespace)" >&2; exit 2; }
unshare -m true 2> /dev/null || { echo "fresh-test: no mount namespaces (unshare -m) here" >&2; exit 2; }
case "$DIR" in /|/tmp|/work|"$ROOT") echo "fresh-test: will not empty $DIR" >&2; exit 2 ;; esac

rm -rf "$DIR"
git clone --quiet --no-local "$ROOT" "$DIR"
echo "fresh-test: $(git -C "$DIR" log -1 --format='%h %s') in $DIR"
home=$(mktemp -d /tmp/corvano-fresh-home.XXXXXX)
trap 'rm -rf "$home"' EXIT

# Inside the namespace, as root: a /dev like the host's without its log
# socket, and empty /run/dbus and /run/systemd.
inside='
set -eu
if [ -e /dev/log ] || [ -L /dev/log ]; then
  old=$(mktemp -d) new=$(mktemp -d)
  mount --rbind /dev "$old"
  mount -t tmpfs -o mode=0755 tmpfs "$new"
  for entry in "$old"/* "$old"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    [ "$name" = log ] && continue
    if [ -L "$entry" ]; then cp -P "$entry" "$new/$name"
    elif [ -d "$entry" ]; then mkdir "$new/$name" && mount --rbind "$entry" "$new/$name"
    else touch "$new/$name" && mount --bind "$entry" "$new/$name"
    fi
  done
  mount --move "$new" /dev
  umount -l "$old" && rmdir "$old"
fi
for d in /run/dbus /run/systemd; do
  [ -d "$d" ] && mount -t tmpfs -o mode=0755 tmpfs "$d"
done
[ ! -e /dev/log ] || { echo "fresh-test: /dev/log is still there" >&2; exit 2; }
cd "$FRESH_DIR"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$FRESH_HOME" USER=root LOGNAME=root SHELL=/bin/bash \
  CI=true make test
'
start=$(date +%s)
status=0
FRESH_DIR=$DIR FRESH_HOME=$home unshare -m --propagation private bash -c "$inside" || status=$?
echo "fresh-test: make test ended with status $status after $(( $(date +%s) - start )) s"
exit $status
