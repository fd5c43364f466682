#!/usr/bin/env bash
# A batch of N waybills (default 1,000) to a 24-pin printer through a private CUPS, two ways:
# the program's own ESC/P output sent as a raw job (--method escp), and Qt's pages through CUPS's
# "Epson 24-Pin Series" driver (--method driver). The queue's device is a raw port on 127.0.0.1
# that a small listener keeps, as a network printer's port 9100 would. For each way: the time from
# starting `waybillctl print` until the last byte reached the port (whole process, including CUPS
# and its filters), the time until waybillctl returned, and the bytes per waybill; medians.
#
#   bench/printing/escp_vs_driver.sh BUILD_DIR [waybills=1000] [runs=5]
# Needs root (cupsd), cups, sqlcipher and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin="$(cd "$1" && pwd)/bin"
count="${2:-1000}"
runs="${3:-5}"
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  [ -n "${listener:-}" ] && kill "$listener" 2>/dev/null || true
  bash "$here/tests/cups/cupsd.sh" stop "$work/cups" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

export CUPS_SERVER
CUPS_SERVER=$(bash "$here/tests/cups/cupsd.sh" start "$work/cups")
export XDG_CONFIG_HOME="$work/config"

# The printer's port: every connection is one job, kept as jobs/N.prn.
mkdir -p "$work/jobs"
/usr/bin/python3 "$here/tests/cups/rawport.py" "$work/jobs" >"$work/port" &
listener=$!
until [ -s "$work/port" ]; do sleep 0.05; done
port=$(cat "$work/port")
lpadmin -p lq -E -v "socket://127.0.0.1:$port" -m drv:///sample.drv/epson24.ppd

cd "$work"
"$bin/waybillctl" init . 2>/dev/null
{
  echo "PRAGMA key='358146392850'; BEGIN;"
  echo "INSERT INTO outrxx VALUES ('北京朴桥商贸有限公司','王经理','北京市朝阳区建国路88号','100022','010-85889999','13911112222','王');"
  seq 1 "$count" | awk '{printf "INSERT INTO inrxx VALUES (\"深圳某某电子科技有限公司\",\"收件人%d\",\"广东省深圳市南山区科技园南区高新南七道%d号创维大厦%d室\",\"518000\",\"0755-86001234\",\"139%08d\",\"\");\n", $1, $1%300, 1000+$1%900, $1}'
  echo "COMMIT;"
} | sqlcipher data.mdb >/dev/null

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

job=0
for method in escp driver; do
  total=() returned=() bytes=()
  for ((i = 0; i < runs; i++)); do
    job=$((job + 1))
    start=$(date +%s%N)
    "$bin/waybillctl" print --printer lq --method "$method" --any-paper
    back=$(date +%s%N)
    until [ -f "$work/jobs/$job.prn" ]; do sleep 0.01; done
    end=$(date +%s%N)
    total+=($(((end - start) / 1000000)))
    returned+=($(((back - start) / 1000000)))
    bytes+=($(($(stat -c %s "$work/jobs/$job.prn") / count)))
  done
  echo "$method: $count waybills; start to last byte at the printer: median $(median "${total[@]}") ms" \
    "(runs: ${total[*]}); waybillctl returned after median $(median "${returned[@]}") ms;" \
    "$(median "${bytes[@]}") bytes per waybill"
done
