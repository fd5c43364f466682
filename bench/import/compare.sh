#!/usr/bin/env bash
# Import of many recipients from .xls, .xlsx and CSV as whole processes, against python3's xlrd
# and openpyxl reading the same files (read only: they check and write nothing). The files are
# generated: a CSV by awk, the .xls by `waybillctl export` of that list, the .xlsx by openpyxl.
# Prints the median of the runs of each.
#
#   bash bench/import/compare.sh BIN_DIR [rows] [runs]     (BIN_DIR holds waybillctl)
# Needs python3-xlrd and python3-openpyxl.
set -euo pipefail
bin=$(cd "$1" && pwd)
rows=${2:-100000}
runs=${3:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
py=/usr/bin/python3

awk -v n="$rows" 'BEGIN {
  print "收件人姓名,收件地址,手机号码,邮政编码,联系电话,单位名称,备注"
  for (i = 0; i < n; i++)
    printf "收件人%d,北京市海淀区中关村大街%d号院%d号楼,139%08d,%06d,010-%07d,公司%d,放门口\n", i, i, i % 97, i, i % 1000000, i % 10000000, i % 1000
}' > book.csv
mkdir empty source
"$bin/waybillctl" init empty >/dev/null
"$bin/waybillctl" init source >/dev/null
"$bin/waybillctl" import book.csv --db source/data.mdb >/dev/null
"$bin/waybillctl" export book.xls --db source/data.mdb >/dev/null
$py - <<'PY'
import csv
import openpyxl
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Sheet1")
with open("book.csv", encoding="utf-8") as f:
    for row in csv.reader(f):
        sheet.append(row)
book.save("book.xlsx")
PY

# Milliseconds of one run of the command.
run_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

measure() { # label, command...
  local label=$1
  shift
  local times=()
  for ((r = 0; r < runs; r++)); do
    times+=("$(run_ms "$@")")
  done
  printf '%-46s median %6d ms\n' "$label" "$(printf '%s\n' "${times[@]}" | median)"
}

import_into_copy() { # file: a whole import into a fresh empty book
  cp empty/data.mdb target.mdb
  "$bin/waybillctl" import "$1" --db target.mdb
}

echo "$rows recipients; .xls $(($(stat -c %s book.xls) / 1024)) KB, .xlsx $(($(stat -c %s book.xlsx) / 1024)) KB, CSV $(($(stat -c %s book.csv) / 1024)) KB; $runs runs"
for f in book.xls book.xlsx book.csv; do
  measure "waybillctl import ${f##*.} (read, check, write)" import_into_copy "$f"
  measure "waybillctl import ${f##*.} --dry-run (read, check)" "$bin/waybillctl" import "$f" --db empty/data.mdb --dry-run
done
measure "xlrd reads .xls" $py -c 'import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
n = sum(len(s.row_values(r)) for s in b.sheets() for r in range(s.nrows))' book.xls
measure "openpyxl reads .xlsx (read-only mode)" $py -c 'import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = sum(len(r) for s in b.worksheets for r in s.iter_rows(values_only=True))' book.xlsx
