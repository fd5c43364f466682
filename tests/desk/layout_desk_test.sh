#!/usr/bin/env bash
# The layout editor at a real desktop (Xvfb, openbox, xdotool): the recipient's name is dragged
# with the mouse in the single print window's layout, nudged with the arrow keys, saved as the
# user's own layout, and printed to a PDF through the preview; pdftotext -bbox shows where it
# landed, compared with the built-in layout's PDF. Then on a 1024x768 screen at scale 2 the editor
# and the preview lie whole on the screen, and the keyboard alone picks the name, moves and widens
# it and saves the layout, which waybillctl reads back and prints where the keys put the name.
#
#   layout_desk_test.sh BIN_DIR [OUT_DIR]
#
# A missing desktop tool fails the test under CI=true and skips it (exit 77) elsewhere; ctest passes
# the checker in WAYBILL_NEEDS.
set -uo pipefail

bin=$(cd "${1:?usage: layout_desk_test.sh BIN_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/waybill-layout-desk.XXXXXX)}
mkdir -p "$out"
rm -f "$out"/*.png
"${WAYBILL_NEEDS:?run it through ctest: ctest --test-dir build -R layout_desk_test}" "the layout desk test" \
  programs Xvfb openbox xdotool xprop xwininfo import pdftotext python3 || exit $?

work=$(mktemp -d /tmp/waybill-layout-work.XXXXXX)
prog=$work/program
mkdir -p "$prog"
cp "$bin/waybill" "$bin/waybillctl" "$prog/"
# The user's settings and layouts stay in the test's own folders.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
source "$(dirname "$0")/desk_common.sh"

# The window has the keyboard; its place on the screen is not checked here.
window() {
  local id
  id=$(await_window "$1" 100) || exit 1
  check_active "$id" "$1"
  echo "$id"
}
click() { click_pause "$1" "$2" "$3" 0.4; }
# The left and top edge (mm) of a word on page 1 of a PDF.
word_at() {
  pdftotext -bbox -l 1 "$1" - | python3 -c '
import re, sys
for m in re.finditer(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\"[^>]*>([^<]*)</word>", sys.stdin.read()):
    if m.group(3) == sys.argv[1]:
        print("%.3f %.3f" % (float(m.group(1)) * 25.4 / 72, float(m.group(2)) * 25.4 / 72)); break' "$2"
}

step "a book with one recipient, and its waybill in the built-in layout"
(cd "$prog" && ./waybillctl init . >/dev/null &&
  printf '收件人姓名,收件地址,邮政编码,手机号码\n赵敏,杭州市西湖区文三路90号,310012,13600001111\n' >in.csv &&
  ./waybillctl import in.csv >/dev/null &&
  ./waybillctl print --recipient 1 --layout ems-single --pdf "$work/builtin.pdf") || fail "could not set up the book"
read -r ref_x ref_y < <(word_at "$work/builtin.pdf" 赵敏)
[ -n "${ref_x:-}" ] || fail "the built-in layout's PDF lacks the name"

step "start Xvfb and openbox"
start_desktop 1280x1024 1280 1024
unset QT_QPA_PLATFORM
export LANG=C.UTF-8 XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

step "open the layout editor from the single print window"
(cd "$prog" && exec ./waybill >"$out/waybill.log" 2>&1) &
pids+=($!)
main=$(window "朴桥EMS快递单打印软件 V3\.1\(专业版\)") || exit 1
click "$main" 300 225                       # the recipient becomes the current one
click "$main" 320 19                        # 单张打印
single=$(window "单张打印EMS快递单") || exit 1
click "$single" 230 14                      # 版 式
editor=$(window "版式编辑") || exit 1
sleep 0.5
shot 01-editor

step "drag the recipient's name with the mouse, then nudge it with the keys"
# At 100 % a millimetre is 96/25.4 pixels; the canvas starts 16 px right and 49 px down in the
# editor (scroll area at 5,38 under the one row of tools, its frame, the canvas margin of 10). The name's box is
# 129.12..146.58 mm by 32.54..37.04 mm: take it by its middle.
ppm=$(python3 -c 'print(96 / 25.4)')
read -r px py < <(python3 -c "print(round(16 + 137.85 * $ppm), round(49 + 34.79 * $ppm))")
xdotool mousemove --window "$editor" "$px" "$py"; sleep 0.2
xdotool mousedown 1; sleep 0.2
for d in "10 5" "10 5" "10 5" "8 4"; do xdotool mousemove_relative -- $d; sleep 0.15; done
xdotool mouseup 1; sleep 0.4
drag_x=38 drag_y=19
xdotool key Right; sleep 0.2                # 0.1 mm right
xdotool key ctrl+Down; sleep 0.3            # 1 mm down
shot 02-dragged

step "save as the user's own layout"
click "$editor" 246 19                      # 另存为
window "另存为" >/dev/null
xdotool key ctrl+a; xdotool type --delay 30 "moved"; xdotool key Return; sleep 0.6
gone "另存为"
file=$XDG_DATA_HOME/waybill/layouts/moved.json
[ -s "$file" ] || fail "no layout file $file"
read -r left top < <(python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["fields"]:
    if f["source"] == "收件人姓名": print(f["left"], f["top"])' "$file")
want=$(python3 -c "print('%.2f %.2f' % (129.12 + $drag_x / $ppm + 0.1, 32.54 + $drag_y / $ppm + 1.0))")
python3 -c "import sys; sys.exit(abs($left - ${want% *}) > 0.02 or abs($top - ${want#* }) > 0.02)" ||
  fail "the name was saved at $left, $top mm, not where it was dropped ($want mm)"
echo "name saved at $left, $top mm (dropped at $want mm)"

step "print with the saved layout through the preview"
window "版式编辑" >/dev/null
xdotool key Escape
gone "版式编辑"
single=$(window "单张打印EMS快递单") || exit 1
shot 03-single-with-layout
click "$single" 50 14                       # 打 印
preview=$(window "打印预览") || exit 1
click "$preview" 443 31                     # 打印设置
window "打印机设置" >/dev/null
pdf=$work/moved.pdf
xdotool key alt+f; xdotool key ctrl+a; xdotool type --delay 20 "$pdf"; sleep 0.3
xdotool key Return; sleep 0.5
gone "打印机设置"
window "打印预览" >/dev/null
click "$preview" 501 31                     # 打 印
for i in $(seq 1 50); do [ -s "$pdf" ] && break; sleep 0.1; done
[ -s "$pdf" ] || fail "no PDF was written to $pdf"
sleep 0.5
read -r x y < <(word_at "$pdf" 赵敏)
[ -n "${x:-}" ] || fail "the PDF lacks the name"
python3 -c "
import sys
dx, dy = $x - $ref_x, $y - $ref_y
want_dx, want_dy = $drag_x / $ppm + 0.1, $drag_y / $ppm + 1.0
print('name moved by %.3f, %.3f mm; dropped %.3f, %.3f mm away' % (dx, dy, want_dx, want_dy))
sys.exit(abs(dx - want_dx) > 0.2 or abs(dy - want_dy) > 0.2)" || fail "the name did not land where it was dropped"
read -r px2 _ < <(word_at "$pdf" 13600001111)
read -r px1 _ < <(word_at "$work/builtin.pdf" 13600001111)
python3 -c "import sys; sys.exit(abs($px2 - $px1) > 0.01)" || fail "a field that was not moved moved: $px1 -> $px2"
click "$preview" 559 31
gone "打印预览"

step "the window keeps its layout choice"
grep -rqs 'StForm=moved' "$XDG_CONFIG_HOME" || fail "the choice is not in the user's settings under $XDG_CONFIG_HOME"
xdotool key --window "$(window "单张打印EMS快递单")" Escape
gone "单张打印EMS快递单"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null

# The window's frame (as the window manager drew it) lies whole on the screen.
on_screen() {
  local id=$1 name=$2 x y w h l r t b
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}')
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  local fx=$((x - ${l:-0})) fy=$((y - ${t:-0})) fw=$((w + ${l:-0} + ${r:-0})) fh=$((h + ${t:-0} + ${b:-0}))
  echo "$name: frame ${fw}x${fh} at $fx,$fy on ${screen_w}x${screen_h}"
  [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le "$screen_w" ] && [ $((fy + fh)) -le "$screen_h" ] ||
    fail "$name's frame ${fw}x${fh} at $fx,$fy does not lie on the ${screen_w}x${screen_h} screen"
}

step "a 1024x768 screen at scale 2: the editor lies on the screen"
start_desktop 1024x768 1024 768
export QT_SCALE_FACTOR=2
(cd "$prog" && exec ./waybill >"$out/waybill-scale2.log" 2>&1) &
pids+=($!)
main=$(window "朴桥EMS快递单打印软件 V3\.1\(专业版\)") || exit 1
click "$main" 640 38                        # 单张打印 (device pixels: twice the design's)
single=$(window "单张打印EMS快递单") || exit 1
click "$single" 460 28                      # 版 式
editor=$(window "版式编辑") || exit 1
sleep 0.5
on_screen "$editor" "the layout editor"
shot 11-editor-scale2

step "the keyboard alone: Tab picks the name, the arrows move it, Shift widens it, Ctrl+S saves"
# The window opens the layout it uses, "moved": where its name prints now, and its place.
(cd "$prog" && ./waybillctl print --recipient 1 --layout moved --pdf "$work/before-keys.pdf") ||
  fail "waybillctl could not print with the layout \"moved\""
read -r left0 top0 width0 < <(python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["fields"]:
    if f["source"] == "收件人姓名": print(f["left"], f["top"], f["width"])' "$XDG_DATA_HOME/waybill/layouts/moved.json")
# The form has the keys; the name is the eighth field.
for i in $(seq 1 8); do xdotool key Tab; sleep 0.1; done
xdotool key Right Right Right; sleep 0.2     # 0.3 mm right
xdotool key ctrl+Down; sleep 0.2             # 1 mm down
xdotool key shift+Right shift+Right; sleep 0.3 # 0.2 mm wider
shot 12-keys-scale2
xdotool key ctrl+s; sleep 0.6               # the user's own layout: saved in place
file=$XDG_DATA_HOME/waybill/layouts/moved.json
read -r left top width < <(python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["fields"]:
    if f["source"] == "收件人姓名": print(f["left"], f["top"], f["width"])' "$file")
python3 -c "import sys; sys.exit(abs($left - $left0 - 0.3) > 0.005 or abs($top - $top0 - 1.0) > 0.005 or abs($width - $width0 - 0.2) > 0.005)" ||
  fail "the name was saved at $left, $top mm, $width mm wide, from $left0, $top0 mm, $width0 mm wide"
echo "name saved at $left, $top mm, $width mm wide (was $left0, $top0 mm, $width0 mm wide)"
shot 13-saved-scale2

step "the saved layout is read back and prints where the keys put the name"
(cd "$prog" && ./waybillctl print --recipient 1 --layout moved --pdf "$work/keys.pdf") ||
  fail "waybillctl could not read back the saved layout"
read -r x y < <(word_at "$work/keys.pdf" 赵敏)
read -r mx my < <(word_at "$work/before-keys.pdf" 赵敏)
python3 -c "
import sys
dx, dy = $x - $mx, $y - $my
print('name printed %.3f, %.3f mm from where it was' % (dx, dy))
sys.exit(abs(dx - 0.3) > 0.02 or abs(dy - 1.0) > 0.02)" || fail "the name did not print where the keys put it"

step "the preview lies on the screen, its buttons whole"
window "版式编辑" >/dev/null
xdotool key Escape
gone "版式编辑"
single=$(window "单张打印EMS快递单") || exit 1
click "$single" 100 28                      # 打 印
preview=$(window "打印预览") || exit 1
sleep 1
on_screen "$preview" "the preview"
shot 14-preview-scale2
xdotool key Escape
gone "打印预览"
echo "layout desk test passed; screenshots in $out"
