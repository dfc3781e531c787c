#!/usr/bin/env bash
# A throwaway MariaDB server in Oracle mode for the tests.
#
#   testdb.sh start STATE_DIR   create a data directory, start the server on
#                               127.0.0.1 on a free port, create the test user
#                               and schema, write STATE_DIR/env
#   testdb.sh stop STATE_DIR    stop that server by its pid, remove its data
#   testdb.sh restart STATE_DIR start the server of STATE_DIR again on the
#                               same data directory and port (after it was
#                               stopped or killed), and update its pid
#
# STATE_DIR/env holds DVCI_TEST_HOST, DVCI_TEST_PORT, DVCI_TEST_USER,
# DVCI_TEST_PASSWORD, DVCI_TEST_DB and DVCI_TEST_SOCKET.  Nothing here reads
# option files (every tool gets --no-defaults first) or uses systemd.
set -euo pipefail

cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop|restart STATE_DIR" >&2; exit 2; }

test_user=${DVCI_TEST_USER:-ocitest}
test_password=${DVCI_TEST_PASSWORD:-ocitest_pw}
test_db=${DVCI_TEST_DB:-ocitest}

find_tool() {
  for t in "$@"; do
    if command -v "$t" >/dev/null 2>&1; then command -v "$t"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      if [ -x "$d/$t" ]; then echo "$d/$t"; return 0; fi
    done
  done
  echo "testdb: none of $* found (install mariadb-server)" >&2
  return 1
}

port_in_use() {
  local hex
  hex=$(printf ':%04X ' "$1")
  grep -q "$hex" /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# launch_server BASE PORT: starts the server on BASE/data at PORT and waits
# until it answers; sets pid.  Returns non-zero when it did not come up.
launch_server() {
  local base=$1 port=$2
  setsid "$server" --no-defaults "${as_root[@]}" --datadir="$base/data" --socket="$base/mariadbd.sock" \
    --pid-file="$base/mariadbd.pid" --log-error="$base/error.log" --tmpdir="$base/tmp" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --sql-mode=ORACLE \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_bin --default-time-zone=+00:00 \
    --lower-case-table-names=1 --innodb-flush-log-at-trx-commit=2 \
    --innodb-buffer-pool-size=256M --max-allowed-packet=64M \
    >"$base/mariadbd.out" 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 1 300); do
    if "$client" --no-defaults --socket="$base/mariadbd.sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 1
}

# alive PID: the process exists and is not a zombie.
alive() {
  local st
  kill -0 "$1" 2>/dev/null || return 1
  st=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$st" ] && [ "$st" != Z ]
}

stop_server() {
  local dir=$1
  [ -f "$dir/env" ] || return 0
  # shellcheck disable=SC1091
  . "$dir/env"
  if [ -n "${DVCI_TEST_PID:-}" ] && kill -0 "$DVCI_TEST_PID" 2>/dev/null; then
    kill -TERM "$DVCI_TEST_PID" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$DVCI_TEST_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$DVCI_TEST_PID" 2>/dev/null || true
  fi
  if [ -n "${DVCI_TEST_BASE:-}" ] && [ -d "$DVCI_TEST_BASE" ]; then
    rm -rf "$DVCI_TEST_BASE"
  fi
  rm -f "$dir/env"
}

case "$cmd" in
start)
  mkdir -p "$state"
  stop_server "$state"
  install_db=$(find_tool mariadb-install-db mysql_install_db)
  server=$(find_tool mariadbd mysqld)
  client=$(find_tool mariadb mysql)
  as_root=()
  [ "$(id -u)" = 0 ] && as_root=(--user=root)

  base=$(mktemp -d "${TMPDIR:-/tmp}/dvci-testdb.XXXXXX")
  mkdir -p "$base/tmp"
  "$install_db" --no-defaults "${as_root[@]}" --datadir="$base/data" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
    --lower-case-table-names=1 --tmpdir="$base/tmp" >"$base/install.log" 2>&1 \
    || { cat "$base/install.log" >&2; rm -rf "$base"; exit 1; }

  started=0
  for _ in $(seq 1 20); do
    port=$(( 20000 + RANDOM % 40000 ))
    port_in_use "$port" && continue
    if launch_server "$base" "$port"; then started=1; break; fi
  done
  if [ "$started" != 1 ]; then
    echo "testdb: the server did not start" >&2
    cat "$base/error.log" >&2 2>/dev/null || true
    rm -rf "$base"
    exit 1
  fi

  "$client" --no-defaults --socket="$base/mariadbd.sock" -uroot <<SQL
CREATE DATABASE \`$test_db\`;
CREATE USER '$test_user'@'%' IDENTIFIED BY '$test_password';
GRANT ALL PRIVILEGES ON \`$test_db\`.* TO '$test_user'@'%';
FLUSH PRIVILEGES;
SQL
  # Schema objects the tests expect, loaded as the test user.
  for f in "$(dirname "$0")"/../tests/server/fixtures/*.sql; do
    [ -f "$f" ] || continue
    "$client" --no-defaults --socket="$base/mariadbd.sock" -u"$test_user" -p"$test_password" \
      "$test_db" <"$f"
  done

  umask 077
  cat >"$state/env" <<ENV
DVCI_TEST_HOST=127.0.0.1
DVCI_TEST_PORT=$port
DVCI_TEST_USER=$test_user
DVCI_TEST_PASSWORD=$test_password
DVCI_TEST_DB=$test_db
DVCI_TEST_SOCKET=$base/mariadbd.sock
DVCI_TEST_PID=$pid
DVCI_TEST_BASE=$base
ENV
  echo "testdb: server $pid on 127.0.0.1:$port"
  ;;
restart)
  [ -f "$state/env" ] || { echo "testdb: no server in $state" >&2; exit 1; }
  # shellcheck disable=SC1091
  . "$state/env"
  server=$(find_tool mariadbd mysqld)
  client=$(find_tool mariadb mysql)
  as_root=()
  [ "$(id -u)" = 0 ] && as_root=(--user=root)
  if alive "$DVCI_TEST_PID"; then
    echo "testdb: server $DVCI_TEST_PID is still running" >&2; exit 1
  fi
  # A killed server's last threads may still hold the port for a moment.
  restarted=0
  for _ in 1 2 3 4 5; do
    if launch_server "$DVCI_TEST_BASE" "$DVCI_TEST_PORT"; then restarted=1; break; fi
    sleep 0.5
  done
  [ "$restarted" = 1 ] \
    || { echo "testdb: the server did not restart" >&2; tail -20 "$DVCI_TEST_BASE/error.log" >&2; exit 1; }
  sed -i "s/^DVCI_TEST_PID=.*/DVCI_TEST_PID=$pid/" "$state/env"
  echo "testdb: server $pid on 127.0.0.1:$DVCI_TEST_PORT again"
  ;;
stop)
  stop_server "$state"
  echo "testdb: stopped"
  ;;
*)
  echo "usage: $0 start|stop|restart STATE_DIR" >&2
  exit 2
  ;;
esac
