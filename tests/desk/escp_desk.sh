#!/usr/bin/env bash
# A clerk with a 24-pin dot-matrix printer on continuous forms, at a real desktop: Xvfb with
# openbox, the real program, real X input through xdotool, a private CUPS whose "Epson 24-Pin
# Series" queue sends to a raw port this script keeps (as a network printer's port 9100).
# The clerk chooses direct output in the preview's 设 置, prints a batch of 20, then prints the
# calibration page from 校 准 in both methods. What reached the port is decoded into pictures of
# the forms, laid over the blank form (OUT_DIR/batch-NNN.png, OUT_DIR/calibration-escp-001.png),
# and checked: the paper moved exactly 20 x 126 mm, waybill 20's ink lies where waybill 1's does.
#
#   escp_desk.sh BIN_DIR [OUT_DIR]    BIN_DIR holds waybill, waybillctl and escp_pages
# The driver's job is kept as OUT_DIR/calibration-driver.prn (its own raster ESC/P, not decoded here).
#
# Needs root (cupsd). A missing tool is a skip, and under CI=true a failure (the needs checker).
set -uo pipefail

bin=$(cd "${1:?usage: escp_desk.sh BIN_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/waybill-escp-desk.XXXXXX)}
here=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
rm -f "$out"/*.png

"${WAYBILL_NEEDS:?run it through ctest: ctest --test-dir build -R escp_desk_test}" "the 24-pin desk test" programs \
  Xvfb openbox xdotool xprop import cupsd lpadmin sqlcipher /usr/bin/python3 || exit $?
"$WAYBILL_NEEDS" "the 24-pin desk test" root "cupsd runs its filters as the lp user" || exit $?

work=$(mktemp -d /tmp/waybill-escp-desk-work.XXXXXX)
chmod 755 "$work"
prog=$work/program
mkdir -p "$prog" "$work/jobs"
cp "$bin/waybill" "$bin/waybillctl" "$prog/"
source "$(dirname "$0")/desk_common.sh"
trap 'bash "$here/tests/cups/cupsd.sh" stop "$work/cups" >/dev/null 2>&1; desk_cleanup' EXIT

# Waits for the window; unlike the other desk scripts it does not fail when that is not the active one.
window() { await_window "$1" 100; }
click() { click_pause "$1" "$2" "$3" 0.5; }
# Waits for job N to have reached the port whole.
job() {
  local i
  for i in $(seq 1 600); do [ -f "$work/jobs/$1.prn" ] && return 0; sleep 0.1; done
  fail "job $1 did not reach the printer's port"
}
# The decoded forms of a job: escp_pages prints "form K: rows A-B, columns C-D" per form.
decode() { "$bin/escp_pages" "$work/jobs/$1.prn" "$out/$2" "$here/resources/blankform.jpg" || fail "job $1 is not the program's ESC/P"; }

step "private CUPS with an Epson 24-Pin Series queue on a raw port"
export CUPS_SERVER
CUPS_SERVER=$(bash "$here/tests/cups/cupsd.sh" start "$work/cups") || fail "cupsd could not start"
/usr/bin/python3 "$here/tests/cups/rawport.py" "$work/jobs" >"$work/port" &
pids+=($!)
for i in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
lpadmin -p Office -E -v "socket://127.0.0.1:$port" -m drv:///sample.drv/generic.ppd 2>/dev/null || fail "lpadmin Office"
lpadmin -p Epson24 -E -v "socket://127.0.0.1:$port" -m drv:///sample.drv/epson24.ppd 2>/dev/null || fail "lpadmin Epson24"
lpadmin -d Office
export XDG_CONFIG_HOME=$work/config
# The clerk once printed on it through the driver.
"$prog/waybillctl" calibrate --printer Epson24 --method driver || fail "calibrate --method driver"

step "a book of 20 recipients"
(cd "$prog" && ./waybillctl init . >/dev/null) || fail "init"
{
  echo "PRAGMA key='358146392850'; BEGIN;"
  echo "INSERT INTO outrxx VALUES ('北京朴桥商贸有限公司','王经理','北京市朝阳区建国路88号','100022','010-85889999','13911112222','王');"
  seq 1 20 | awk '{printf "INSERT INTO inrxx VALUES (\"深圳电子%d\",\"收件人%d\",\"广东省深圳市南山区科技园南区高新南七道%d号\",\"518000\",\"0755-86001234\",\"139%08d\",\"\");\n", $1, $1, $1, $1}'
  echo "COMMIT;"
} | sqlcipher "$prog/data.mdb" >/dev/null

step "start Xvfb, openbox and waybill"
start_desktop 1280x1024 1280 1024
unset QT_QPA_PLATFORM
export LANG=C.UTF-8 XDG_RUNTIME_DIR=$work
(cd "$prog" && exec ./waybill >"$out/waybill.log" 2>&1) &
pids+=($!)
main=$(window "朴桥EMS快递单打印软件 V3\.1\(专业版\)") || exit 1

step "batch print: choose Epson24 and direct output in 设 置"
click "$main" 410 19
batch=$(window "批量打印EMS快递单") || exit 1
click "$batch" 50 14
preview=$(window "打印预览") || exit 1
sleep 1
click "$preview" 443 31
setup=$(window "打印机设置") || exit 1
xdotool key alt+n Home; sleep 0.5                    # Epson24, the first printer
xdotool key alt+o; sleep 0.8                         # the options with the tab 快递单
# A real printer has no PDF file row, so the tabs sit right under the printer's type.
click "$setup" 137 138
import -window "$setup" "$out/setup-driver.png"
click "$setup" 195 170
xdotool key Down Return; sleep 0.5
import -window "$setup" "$out/setup-direct.png"
xdotool key alt+o; sleep 0.3
xdotool key Return; sleep 0.5
gone "打印机设置"
grep -q 'Epson24\\method=escp' "$work/config/waybill/waybill.ini" || fail "direct output was not stored: $(cat "$work/config/waybill/waybill.ini")"

step "print 20 waybills from the preview"
window "打印预览" >/dev/null
click "$preview" 501 31
job 1
decode 1 batch >"$out/batch.txt"
cat "$out/batch.txt"
want=$(printf 'fed %d dots' $(((20 * 1260 * 180 * 2 + 254) / 508)))
grep -q "^$want" "$out/batch.txt" || fail "the paper did not move 20 forms exactly: $(head -1 "$out/batch.txt")"
[ "$(grep -c '^form ' "$out/batch.txt")" = 20 ] || fail "not 20 forms"
first=$(grep '^form 1:' "$out/batch.txt" | cut -d: -f2)
last=$(grep '^form 20:' "$out/batch.txt" | cut -d: -f2)
# Waybill 20's ink starts and ends on the same dot rows as waybill 1's, from the same left column.
[ "$(echo "$first" | cut -d, -f1)" = "$(echo "$last" | cut -d, -f1)" ] || fail "rows differ: 1:$first 20:$last"
[ "$(echo "$first" | sed 's/.*columns \([0-9]*\)-.*/\1/')" = "$(echo "$last" | sed 's/.*columns \([0-9]*\)-.*/\1/')" ] ||
  fail "left edges differ: 1:$first 20:$last"
click "$preview" 559 31
gone "打印预览"

step "calibration page, direct output"
batch=$(window "批量打印EMS快递单") || exit 1
click "$batch" 140 14
dialog=$(window "打印机校准") || exit 1
import -window "$dialog" "$out/calibration-dialog.png"
id=$dialog
eval "$(xdotool getwindowgeometry --shell "$id")"
click "$id" $((WIDTH - 228)) $((HEIGHT - 23))     # 打印校准页
job 2
decode 2 calibration-escp >"$out/calibration-escp.txt"
cat "$out/calibration-escp.txt"
grep -q '^form 1: rows 0-' "$out/calibration-escp.txt" || fail "the calibration page's top scale is missing"

step "calibration page, through the driver"
# The method box is the dialog's second row.
click "$id" 274 50
xdotool key Up Return; sleep 0.3
import -window "$id" "$out/calibration-dialog-driver.png"
click "$id" $((WIDTH - 228)) $((HEIGHT - 23))     # 打印校准页
job 3
cp "$work/jobs/3.prn" "$out/calibration-driver.prn"
"$bin/escp_pages" "$work/jobs/3.prn" "$out/x" >/dev/null 2>&1 && fail "the driver's job decoded as the program's own output"

echo "escp desk test passed; pictures in $out"
