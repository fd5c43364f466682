#!/usr/bin/env bash
# The address book on a PostgreSQL server on this machine: bench_server (open of a 100,000-row
# book to the painted grid, add and modify round trips) over the Unix socket and over 127.0.0.1,
# then 20 writer processes for 60 s on one book over 127.0.0.1 (adds, modifies, deletes and
# searches; every acknowledged write present and every refused one explained).
#
#   bench/data/server.sh BUILD_DIR [URL]
# URL: a server the user may create databases on, over 127.0.0.1. Without it, a throw-away cluster
# is started with tools/testpg.sh in a temporary folder and stopped at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "$1" && pwd)/bin"
url="${2:-}"
if [ -z "$url" ]; then
  pgdir=$(mktemp -d /tmp/waybill-benchpg.XXXXXX)
  trap 'bash "$here/tools/testpg.sh" stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
  WAYBILL_PG_FSYNC=on bash "$here/tools/testpg.sh" start "$pgdir" >/dev/null
  . "$pgdir/env"
  echo "== over the Unix socket"
  "$bin/bench_server" "$WAYBILL_TEST_POSTGRES"
  url="$WAYBILL_TEST_POSTGRES_TCP"
fi
echo "== over 127.0.0.1"
"$bin/bench_server" "$url"
echo "== 20 writers for 60 s, at most 5,000 operations each, on a book of 10,000 recipients"
"$bin/soak_two_writers" --server "$url" --writers 20 --rows 10000 --ops 5000 --searches 60
