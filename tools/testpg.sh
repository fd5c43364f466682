#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for tests and benchmarks, in a folder of its own:
#   testpg.sh start DIR                  creates the cluster in DIR (first time) and starts it;
#                                        prints the superuser URL over the Unix socket
#   testpg.sh stop DIR [fast|immediate]  stops it (immediate: as a crash would); DIR stays
#   testpg.sh env DIR                    prints the export lines of the variables below
# After start, DIR/env holds (for `. DIR/env`):
#   WAYBILL_TEST_POSTGRES         superuser URL over the socket in DIR/sock
#   WAYBILL_TEST_POSTGRES_TCP     the same over 127.0.0.1:PORT
#   WAYBILL_TEST_POSTGRES_PWROLE  user:password of a login role that must give its password
# The server listens on DIR/sock and on 127.0.0.1 only, on a port found free at the first start
# and kept for later starts. It runs as the `postgres` user when started by root (PostgreSQL
# refuses root), otherwise as the caller. Trust authentication, fsync off: for tests only
# (WAYBILL_PG_FSYNC=on for benchmarks: commits then wait for the disk, as on a real server).
# Exits 77 with the reason when the cluster cannot be made or started.
set -euo pipefail

bindir=/usr/lib/postgresql/15/bin
cmd="${1:-}"
dir="${2:-}"
usage() {
  echo "usage: $0 start DIR | stop DIR [fast|immediate] | env DIR" >&2
  exit 2
}
[ -n "$cmd" ] && [ -n "$dir" ] || usage

cannot() {
  echo "testpg: cannot start PostgreSQL in $dir: $*" >&2
  exit 77
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u postgres -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

write_env() {
  local port password
  port=$(cat "$dir/port")
  password=$(cat "$dir/pwrole")
  {
    printf 'export WAYBILL_TEST_POSTGRES=%q\n' "postgresql://postgres@/postgres?host=$dir/sock&port=$port"
    printf 'export WAYBILL_TEST_POSTGRES_TCP=%q\n' "postgresql://postgres@127.0.0.1:$port/postgres"
    printf 'export WAYBILL_TEST_POSTGRES_PWROLE=%q\n' "waybill_pw:$password"
  } >"$dir/env"
}

case "$cmd" in
start)
  [ -x "$bindir/initdb" ] || cannot "$bindir/initdb not found (Debian package postgresql-15)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  # The socket's path (DIR/sock/.s.PGSQL.PORT) must fit in a sockaddr_un.
  [ ${#dir} -le 80 ] || cannot "the folder's path is too long for a Unix socket (over 80 characters)"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || cannot "no postgres user (Debian package postgresql-15 creates it)"
    chown postgres: "$dir"
    chmod 755 "$dir"
    runuser -u postgres -- test -w "$dir" -a -x "$dir" || cannot "the postgres user cannot write $dir (a parent folder is closed to it)"
  fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    as_owner mkdir -p "$dir/sock"
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 -N \
      >"$dir/initdb.log" 2>&1 || cannot "initdb failed: $(tail -n 3 "$dir/initdb.log" | tr '\n' ' ')"
    # First match wins: the password role must give its password, everyone else is trusted.
    as_owner tee "$dir/data/pg_hba.conf" >/dev/null <<HBA
local all waybill_pw scram-sha-256
host  all waybill_pw 127.0.0.1/32 scram-sha-256
local all all trust
host  all all 127.0.0.1/32 trust
HBA
    echo "include 'testpg.conf'" | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null
    od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$dir/pwrole"
    rm -f "$dir/port"
  fi
  ports=()
  if [ -f "$dir/port" ]; then
    ports=("$(cat "$dir/port")")
  else
    # Below the kernel's ephemeral range, so outgoing connections do not take it meanwhile.
    for _ in 1 2 3 4 5 6 7 8; do ports+=($((15000 + RANDOM % 17000))); done
  fi
  if [ -f "$dir/port" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
    write_env
    echo "postgresql://postgres@/postgres?host=$dir/sock&port=$(cat "$dir/port")"
    exit 0
  fi
  for port in "${ports[@]}"; do
    port_taken "$port" && continue
    as_owner tee "$dir/data/testpg.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
shared_buffers = 32MB
max_connections = 60
fsync = ${WAYBILL_PG_FSYNC:-off}
CONF
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1; then
      echo "$port" >"$dir/port"
      if [ ! -f "$dir/pwrole.made" ]; then
        "$bindir/psql" "postgresql://postgres@/postgres?host=$dir/sock&port=$port" -qAt -v ON_ERROR_STOP=1 \
          -c "CREATE ROLE waybill_pw LOGIN PASSWORD '$(cat "$dir/pwrole")'" >/dev/null ||
          cannot "could not create the password role"
        touch "$dir/pwrole.made"
      fi
      write_env
      echo "postgresql://postgres@/postgres?host=$dir/sock&port=$port"
      exit 0
    fi
    # Another program took the port between the check and the bind: try the next one.
    grep -q 'could not bind\|could not create any TCP/IP sockets' "$dir/server.log" 2>/dev/null || break
  done
  cannot "pg_ctl start failed: $(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')"
  ;;
stop)
  mode="${3:-fast}"
  case "$mode" in fast|immediate) ;; *) usage ;; esac
  [ -d "$dir" ] || exit 0
  dir=$(cd "$dir" && pwd)
  [ -f "$dir/data/postmaster.pid" ] || exit 0
  pid=$(head -n 1 "$dir/data/postmaster.pid")
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m "$mode" -w -t 30 stop >/dev/null 2>&1 ||
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
  # pg_ctl removes the pid file when the server is gone; a server that ignored both requests is
  # killed (its children end by themselves once the postmaster is gone).
  if [ -f "$dir/data/postmaster.pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/data/postmaster.pid"
  fi
  ;;
env)
  [ -f "$dir/env" ] || { echo "testpg: no cluster started in $dir" >&2; exit 1; }
  cat "$dir/env"
  ;;
*)
  usage
  ;;
esac
