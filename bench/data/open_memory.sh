#!/usr/bin/env bash
# The memory and time of opening the same generated book from a file and from a PostgreSQL server,
# each open in a process of its own, alternating, RUNS times each; prints the medians and the ratio.
#
#   bench/data/open_memory.sh BUILD_DIR [COUNT=1000000] [RUNS=5] [ADMIN_URL]
# ADMIN_URL: a user who may create databases (over the socket or 127.0.0.1). Without it, a
# throw-away cluster is started with tools/testpg.sh, with fsync on as on a real server.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
bin="$(cd "$1" && pwd)/bin"
count="${2:-1000000}"
runs="${3:-5}"
admin="${4:-}"
work=$(mktemp -d /tmp/waybill-openmemory.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -n "${pgdir:-}" ] && { bash "$here/tools/testpg.sh" stop "$pgdir" || true; rm -rf "$pgdir"; }
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "$admin" ]; then
  pgdir=$(mktemp -d /tmp/waybill-benchpg.XXXXXX)
  WAYBILL_PG_FSYNC=on bash "$here/tools/testpg.sh" start "$pgdir" >/dev/null
  . "$pgdir/env"
  admin="$WAYBILL_TEST_POSTGRES"
fi
name="waybill_openmemory_$$"
url=$("$bin/bench_openmemory" fill "$work/data.mdb" "$admin" "$name" "$count")
echo "book: $count recipients in $work/data.mdb and on $(echo "$url" | sed 's/?.*//')"
: > "$work/file.txt"; : > "$work/server.txt"
for _ in $(seq "$runs"); do
  "$bin/bench_openmemory" open "$work/data.mdb" >> "$work/file.txt"
  "$bin/bench_openmemory" open "$url" >> "$work/server.txt"
done
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for kind in file server; do
  peak=$(cut -d' ' -f1 "$work/$kind.txt" | median)
  ms=$(cut -d' ' -f2 "$work/$kind.txt" | median)
  rows=$(cut -d' ' -f3 "$work/$kind.txt" | sort -u | tr '\n' ' ')
  printf '%-7s peak RSS median %7.1f MB   open median %8.1f ms   rows %s\n' "$kind" "$(echo "$peak/1024" | bc -l)" "$ms" "$rows"
  eval "${kind}_peak=$peak"
done
printf 'server / file peak RSS: %.2f\n' "$(echo "$server_peak/$file_peak" | bc -l)"
