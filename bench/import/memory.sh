#!/usr/bin/env bash
# Peak memory of importing a long address list: a generated CSV of a million rows (by default)
# imported by `waybillctl import` into an empty book, peak resident size by /usr/bin/time -v.
# Fails when the peak reaches the bound (300 MB).
#
#   bash bench/import/memory.sh BIN_DIR [rows]     (BIN_DIR holds waybillctl; needs the time package)
set -euo pipefail
bin=$(cd "$1" && pwd)
rows=${2:-1000000}
bound_kb=$((300 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$rows" 'BEGIN {
  print "收件人姓名,收件地址,手机号码,邮政编码,联系电话,单位名称,备注"
  for (i = 0; i < n; i++)
    printf "收件人%d,北京市海淀区中关村大街%d号院%d号楼,139%08d,%06d,010-%07d,公司%d,\"放门口, 谢谢\"\n", i, i, i % 97, i, i % 1000000, i % 10000000, i % 1000
}' > book.csv
mkdir book
"$bin/waybillctl" init book >/dev/null

peak() { # command... -> peak resident kB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
dry=$(peak "$bin/waybillctl" import book.csv --db book/data.mdb --dry-run)
full=$(peak "$bin/waybillctl" import book.csv --db book/data.mdb)
added=$("$bin/waybillctl" import book.csv --db book/data.mdb --dry-run 2>&1 | sed -n 1p || true)
echo "$rows rows, CSV $(($(stat -c %s book.csv) / 1024 / 1024)) MB"
echo "peak memory, read and check (--dry-run):  $((dry / 1024)) MB"
echo "peak memory, whole import:                $((full / 1024)) MB"
echo "a second import of the same file finds:   $added"
if [ "$full" -ge "$bound_kb" ] || [ "$dry" -ge "$bound_kb" ]; then
  echo "over the bound of $((bound_kb / 1024)) MB" >&2
  exit 1
fi
