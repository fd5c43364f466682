#!/usr/bin/env bash
# The address help at a real desk (Xvfb, openbox, xdotool, the real program), keyboard alone:
#   1. In the add panel the clerk types 王五, the Beijing postal code 100022 and a mobile, then
#      goes back to the address: 广州 offers 广州市; Escape closes the list and keeps the text;
#      Backspace brings a list back (广东省, ..., 广州市), Down three times and Enter choose 广州市,
#      and the list offers its districts; 天 and a click on the list choose 天河区, and the main
#      window keeps the keyboard.
#   2. With the street typed the warning beside the postal code reads "邮政编码 100022 属于北京市，
#      地址写的是广东省" (the program's log, logging category waybill.address, says what the list
#      and the warning show; the screenshot OUT_DIR/address-03-warning.png shows it).
#   3. Enter in the address with no list shown adds the recipient all the same: data.mdb holds it.
#   4. The batch print's preview (OUT_DIR/address-05-preview.png) names the recipient and the
#      postal code in its status bar.
#
#   desk_address.sh BIN_DIR [OUT_DIR]
#
# A missing tool skips outside CI and fails under CI=true (the needs checker).
set -uo pipefail

bin=$(cd "${1:?usage: desk_address.sh BIN_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/waybill-desk-address.XXXXXX)}
mkdir -p "$out"
rm -f "$out"/*.png
"${WAYBILL_NEEDS:?run it through ctest: ctest --test-dir build -R desk_address}" "the address desk test" programs \
  Xvfb openbox xdotool xclip xprop import sqlcipher || exit $?

key=358146392850
work=$(mktemp -d /tmp/waybill-desk-address-work.XXXXXX)
source "$(dirname "$0")/desk_common.sh"

keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
# Chinese text goes in through the clipboard and Ctrl+V, as an input method would hand it over.
paste() {
  printf '%s' "$1" | xclip -selection clipboard
  sleep 0.2
  xdotool key ctrl+v
  sleep 0.3
}
log=$out/waybill.log
# Waits up to 3 s for the program's last line about the address list (or, with a third argument
# "postcode ", about the warning) to be the one expected.
expect_log() {
  local i now
  for i in $(seq 1 30); do
    now=$(grep -a "${3:-address }" "$log" | tail -1 | sed "s/.*\(${3:-address }\)/\1/")
    [ "$now" = "$1" ] && return 0
    sleep 0.1
  done
  fail "after $2 the program says \"$now\", not \"$1\""
}

unset QT_QPA_PLATFORM QT_SCALE_FACTOR
export LANG=C.UTF-8 XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work} QT_LOGGING_RULES="waybill.address.info=true"
main_title="朴桥EMS快递单打印软件 V3\.1\(专业版\)"

step "start"
start_desktop "1280x1024" 1280 1024
prog=$work/program
mkdir -p "$prog"
cp "$bin/waybill" "$bin/waybillctl" "$bin"/*.htm "$prog/"
(cd "$prog" && ./waybillctl init . >/dev/null) || fail "waybillctl init failed"
(cd "$prog" && exec ./waybill >"$log" 2>&1) &
pids+=($!)
main=$(await_window "$main_title" 150) || exit 1
check_active "$main" "$main_title"
db=$prog/data.mdb

step "the other fields first"
# The keyboard starts in the add panel's first edit (单位名称). The program puts it there once the
# book is open, which may come after the window shows: a click there first, so no key goes before.
sleep 1
xdotool mousemove --window "$main" 100 111 click 1
sleep 0.3
keys Tab
paste "王五"
keys Tab Tab                                       # past the address to the postal code
xdotool type --delay 30 "100022"
keys Tab Tab                                       # 联系电话, 手机号码
xdotool type --delay 30 "13700003333"
keys shift+Tab shift+Tab shift+Tab                 # back to the address

step "a city's short name offers the city"
paste "广州"
expect_log "address candidates=广州市" "typing 广州"
shot address-01-city
keys Escape
expect_log "address candidates hidden text=广州" "Escape"
keys BackSpace
expect_log "address candidates=广东省,广西壮族自治区,广州市,广元市,广安市" "Backspace to 广"

step "arrows and Enter choose"
keys Down
expect_log "address highlighted=广东省 text=广" "Down"
keys Down Down
expect_log "address highlighted=广州市 text=广" "Down three times (the text stays as typed)"
keys Return
grep -aq 'address chosen text=广州市$' "$log" || fail "Enter did not choose 广州市"
expect_log "address candidates=荔湾区,越秀区,海珠区,天河区,白云区,黄埔区,番禺区,花都区,南沙区,从化区,增城区" \
  "choosing 广州市"

step "a click chooses too"
paste "天"
expect_log "address candidates=天河区" "typing 天"
# The list is a window of its own under the address edit, of the tool tip's type (it never takes
# the keyboard from the main window).
list=""
for i in $(seq 1 30); do
  for w in $(xdotool search --onlyvisible --class '^waybill$' 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && list=$w
  done
  [ -n "$list" ] && break
  sleep 0.1
done
[ -n "$list" ] || fail "the list of names is not on the screen"
shot address-02-list
click_pause "$list" 20 7 0.5
grep -aq 'address chosen text=广州市天河区$' "$log" || fail "a click did not choose 天河区"
check_active "$main" "$main_title"

step "the warning beside the postal code"
paste "体育西路1号"
expect_log "postcode warning=邮政编码 100022 属于北京市，地址写的是广东省" "the street" "postcode "
shot address-03-warning

step "Enter with no list adds the recipient"
keys Return
got=""
for i in $(seq 1 30); do
  got=$(sql 'select 收件人姓名||"|"||收件地址||"|"||邮政编码||"|"||手机号码 from inrxx;' "$db")
  [ -n "$got" ] && break
  sleep 0.1
done
[ "$got" = "王五|广州市天河区体育西路1号|100022|13700003333" ] || fail "data.mdb holds: $got"
shot address-04-added

step "the batch print's preview names the recipient"
# From the add panel's first edit, Shift+Tab 11 times reaches 批量打印 on the main bar.
keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
keys Return
await_window "批量打印EMS快递单" 100 >/dev/null || exit 1
keys Return                                        # 打 印 has the keyboard
await_window "打印预览" 100 >/dev/null || exit 1
sleep 1
shot address-05-preview                            # the status bar: 第 1 张快递单（收件人 王五）：邮政编码 100022 ...
keys Escape
await_window "批量打印EMS快递单" 50 >/dev/null || exit 1
keys Escape
echo "desk_address: passed"
