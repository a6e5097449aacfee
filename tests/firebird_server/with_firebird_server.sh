#!/usr/bin/env bash
# Runs a command against a Firebird 3 server of its own: the server
# (/usr/sbin/firebird, package firebird3.0-server) starts from a temporary
# root directory with its own configuration, security database (SYSDBA with
# the gateway's built-in password), lock directory and a free port on
# 127.0.0.1, so that a system instance (firebird3.0.service), if any, is
# neither used nor disturbed. The command finds it in CORVANO_TEST_FIREBIRD
# ("127.0.0.1/PORT:DATA_DIR"). The server is stopped at the end, whatever
# happened. Exit status: the command's, or 77 (skipped) without a server on a developer's machine.
set -uo pipefail
SERVER=/usr/sbin/firebird
ROOT=/usr/lib/x86_64-linux-gnu/firebird/3.0
SECURITY=/var/lib/firebird/3.0/system/security3.fdb
. "$(dirname "$0")/../support/skips.sh"
[ -x "$SERVER" ] || missing_tool "$SERVER missing (package firebird3.0-server)"
[ -d "$ROOT" ] || ROOT=$(dirname "$(readlink -f "$(dirname "$SERVER")/../lib/firebird/3.0/plugins" 2>/dev/null)")
[ -r "$SECURITY" ] || missing_tool "$SECURITY not readable (package firebird3.0-server)"

tmp=$(mktemp -d /tmp/corvano-fbserver.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A port of the tests' range that no test process holds (the lock files of
# tests/support/free_port.h) and nothing listens on; the lock is held on
# descriptor 9 until this script exits. Sets `port`.
pick_port() {
  local p
  mkdir -p /tmp/corvano-test-ports && chmod 1777 /tmp/corvano-test-ports 2>/dev/null
  while :; do
    p=$(( 20000 + RANDOM % 12000 ))
    exec 9>>"/tmp/corvano-test-ports/$p" || continue
    if flock -n 9 && ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      port=$p
      return
    fi
    exec 9>&-
  done
}

mkdir "$tmp/root" "$tmp/lock" "$tmp/data"
for f in firebird.msg intl plugins lib UDF plugins.conf fbintl.conf; do
  [ -e "$ROOT/$f" ] && ln -s "$ROOT/$f" "$tmp/root/$f"
done
cp "$SECURITY" "$tmp/root/security3.fdb"
printf 'security.db = %s\n' "$tmp/root/security3.fdb" > "$tmp/root/databases.conf"
# The server's configuration; written before anything runs with this root, so
# that even the set-up below never touches the system's security database.
write_conf() {
  cat > "$tmp/root/firebird.conf" <<CONF
SecurityDatabase = $tmp/root/security3.fdb
RemoteServicePort = $1
RemoteBindAddress = 127.0.0.1
ServerMode = Super
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
CONF
}
write_conf 0
export FIREBIRD="$tmp/root" FIREBIRD_LOCK="$tmp/lock" FIREBIRD_TMP="$tmp/lock"
# SYSDBA's password in this server's own security database.
printf "create database '%s'; create or alter user SYSDBA password 'quillfern' using plugin Srp; commit;\n" \
  "$tmp/data/init.fdb" > "$tmp/init.sql"
isql-fb -q -user SYSDBA -i "$tmp/init.sql" > "$tmp/init.out" 2>&1 || { cat "$tmp/init.out"; exit 1; }

for attempt in 1 2 3; do
  pick_port
  write_conf "$port"
  "$SERVER" > "$tmp/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=
done
[ -n "$server_pid" ] || { cat "$tmp/server.out"; echo "FAIL: the Firebird server did not start"; exit 1; }

# The clients (the tests) use the machine's client configuration.
unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP
export CORVANO_TEST_FIREBIRD="127.0.0.1/$port:$tmp/data"
echo "Firebird server $SERVER on 127.0.0.1:$port (pid $server_pid), databases in $tmp/data"
"$@"
