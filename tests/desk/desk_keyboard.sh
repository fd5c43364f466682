#!/usr/bin/env bash
# The desk on small screens and without a mouse: Xvfb with openbox and the real program.
#   1. On 1024x768 at scale 1 and 2, and on 1366x768 at scale 1.5 and 2, every window the main bar opens (main
#      window, print window, preview, backup window and its file dialog) lies wholly on the screen,
#      active and on top;
#      their frames are written to OUT_DIR/geometry.txt, screenshots beside it.
#   2. A clerk's day with keys only (xdotool key, Chinese text pasted with Ctrl+V): add two
#      recipients, modify one, search, print it to a PDF through the preview, back up, export,
#      save the sender and quit. data.mdb, the PDF, the backup and the .xls are checked.
#   3. On 1024x768 at scale 2, in a book of 甲一/乙二/丙三: every key that moves the grid's row
#      (arrows, Page Up/Down, Ctrl+Home/End, typing a row number) moves the highlight and the
#      counter with it, and 删 除 after Ctrl+End asks about and deletes 丙三, the row highlighted
#      (Enter alone answers 取 消). The program's log line of what is chosen (logging category
#      waybill.recipients: the counter, the current row, how many rows are highlighted, the name)
#      is read after each key. The delete question, the batch print window, the calibration
#      dialog, the export's dialogs and the import's summary lie wholly on the screen.
#
#   desk_keyboard.sh BIN_DIR [OUT_DIR]
#
# A missing tool skips outside CI and fails under CI=true (the needs checker).
set -uo pipefail

bin=$(cd "${1:?usage: desk_keyboard.sh BIN_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/waybill-desk-keys.XXXXXX)}
mkdir -p "$out"
rm -f "$out"/*.png "$out/geometry.txt"
"${WAYBILL_NEEDS:?run it through ctest: ctest --test-dir build -R desk_keyboard}" "the keyboard desk test" programs \
  Xvfb openbox xdotool xclip xprop xwininfo import sqlcipher pdftotext pdfinfo || exit $?
"$WAYBILL_NEEDS" "the keyboard desk test" python xlrd || exit $?

key=358146392850
work=$(mktemp -d /tmp/waybill-desk-keys-work.XXXXXX)
source "$(dirname "$0")/desk_common.sh"

# The window with this exact title: visible, active, on top and wholly on the screen, frame
# included. Prints its id; appends "title: frame x,y wxh" to geometry.txt.
# It waits up to 15 s for the window (the other desk scripts 10 s).
window() {
  local title=$1 id i
  id=$(await_window "$title" 150) || exit 1
  check_active "$id" "$title"
  check_on_top "$id" "$title"
  # The frame settles once the window manager has framed the window and the program has fitted it.
  local x y w h l r t b before="" now
  for i in $(seq 1 20); do
    read -r x y w h < <(xwininfo -id "$id" |
      awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
    read -r l r t b <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    now="$x $y $w $h $l $r $t $b"
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.15
  done
  echo "$screen_name: $title: frame $((x - l)),$((y - t)) $((w + l + r))x$((h + t + b)), client ${w}x${h}" >>"$out/geometry.txt"
  if [ $((x - l)) -lt 0 ] || [ $((y - t)) -lt 0 ] || [ $((x + w + r)) -gt "$screen_w" ] || [ $((y + h + b)) -gt "$screen_h" ]; then
    fail "window \"$title\" is not wholly on the $screen_name screen (frame $((x - l)),$((y - t)) $((w + l + r))x$((h + t + b)))"
  fi
  echo "$id"
}

# Keys, one after another, with a pause for the program to follow.
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
tabs() { local n=$1 k=${2:-Tab}; local list=(); for ((i = 0; i < n; i++)); do list+=("$k"); done; keys "${list[@]}"; }
# Types into the focused edit, replacing its content (Chinese through the clipboard and Ctrl+V).
typeover() {
  xdotool key ctrl+a
  if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then
    printf '%s' "$1" | xclip -selection clipboard
    sleep 0.2
    xdotool key ctrl+v
  else
    xdotool type --delay 30 "$1"
  fi
  sleep 0.3
}
filedialog() { window "$1" >/dev/null; xdotool key ctrl+a; xdotool type --delay 20 "$2"; sleep 0.3; xdotool key Return; sleep 0.8; }

# Starts the program on a new book in its own folder, with the recipients of the CSV text if one
# is given.
start_program() {
  prog=$work/program-$1
  rm -rf "$prog"
  mkdir -p "$prog"
  cp "$bin/waybill" "$bin/waybillctl" "$bin"/*.htm "$prog/"
  (cd "$prog" && ./waybillctl init . >/dev/null) || fail "waybillctl init failed"
  if [ -n "${2:-}" ]; then
    printf '%s' "$2" >"$prog/book.csv"
    (cd "$prog" && ./waybillctl import book.csv >/dev/null) || fail "waybillctl import failed"
  fi
  (cd "$prog" && exec ./waybill >"$out/waybill-$1.log" 2>&1) &
  pids+=($!)
}

unset QT_QPA_PLATFORM
export LANG=C.UTF-8 XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
main_title="朴桥EMS快递单打印软件 V3\.1\(专业版\)"

# From the add panel's first edit, Shift+Tab walks back through the recipient bar and the main
# bar (版式设计 and 数据位置 come after 退出软件): 12 times to 单张打印, 13 to 数据备份.
to_single=12 to_backup=13

# ---------------------------------------------------------------------------------------------
# 1. Small screens

for screen in "1024x768 1" "1024x768 2" "1366x768 1.5" "1366x768 2"; do
  read -r size scale <<<"$screen"
  name="${size}@${scale}"
  step "$name: start"
  start_desktop "$name" "${size%x*}" "${size#*x}"
  export QT_SCALE_FACTOR=$scale
  start_program "screen-$size-$scale"
  main=$(window "$main_title") || exit 1
  shot "screen-$size-$scale-main"
  step "$name: single print window and its preview"
  tabs $to_single shift+Tab
  keys Return
  window "单张打印EMS快递单" >/dev/null || exit 1
  shot "screen-$size-$scale-single"
  keys Return
  window "打印预览" >/dev/null || exit 1
  shot "screen-$size-$scale-preview"
  keys Escape
  gone "打印预览"
  window "单张打印EMS快递单" >/dev/null || exit 1
  keys Escape
  gone "单张打印EMS快递单"
  step "$name: backup window"
  window "$main_title" >/dev/null || exit 1
  keys shift+Tab Return
  window "数据库备份与恢复" >/dev/null || exit 1
  shot "screen-$size-$scale-backup"
  keys Return                                      # 数据库备份: Qt's own file dialog
  window "另存为" >/dev/null || exit 1
  shot "screen-$size-$scale-filedialog"
  keys Escape
  gone "另存为"
  window "数据库备份与恢复" >/dev/null || exit 1
  keys Escape
  gone "数据库备份与恢复"
  window "$main_title" >/dev/null || exit 1
  xdotool key alt+F4
  sleep 0.5
done
unset QT_SCALE_FACTOR

# ---------------------------------------------------------------------------------------------
# 2. A day with the keyboard alone

step "keyboard: start"
start_desktop "1366x768" 1366 768
start_program day
main=$(window "$main_title") || exit 1
db=$prog/data.mdb

step "keyboard: add two recipients"
# The keyboard starts in the add panel's first edit; Tab goes through the fields to 确 定.
typeover "华东电子有限公司"; keys Tab
typeover "张三"; keys Tab
typeover "上海市浦东新区世纪大道100号"; tabs 3
typeover "13900001111"; tabs 2
keys Return                                        # on 确 定
# Enter in a field adds as well; the keyboard is back in the first field.
typeover "北方机械厂"; keys Tab
typeover "李四"; keys Tab
typeover "北京市海淀区中关村大街27号"; tabs 3
typeover "13800002222"
keys Return
got=$(sql 'select 单位名称||"|"||收件人姓名||"|"||收件地址||"|"||手机号码 from inrxx order by rowid;' "$db")
want=$'华东电子有限公司|张三|上海市浦东新区世纪大道100号|13900001111\n北方机械厂|李四|北京市海淀区中关村大街27号|13800002222'
[ "$got" = "$want" ] || fail "data.mdb holds: $got"
shot key-01-added

step "keyboard: modify one recipient"
tabs 8                                             # past 确 定 to the grid, on the last row
keys Return                                        # opens it in the modify panel
keys Tab
typeover "李四光"
keys Return
got=$(sql 'select 收件人姓名 from inrxx order by rowid;' "$db")
[ "$got" = $'张三\n李四光' ] || fail "names after the change: $got"
shot key-02-modified

step "keyboard: search"
tabs 7                                             # the rest of the modify panel, to the grid
tabs 13                                            # round to 查 询 on the recipient bar
keys Return
typeover "四光"
keys Return
shot key-03-searched

step "keyboard: single print to a PDF"
tabs 3                                             # 手机号码, 查 询, the grid
tabs 4                                             # round to 单张打印
keys Return
window "单张打印EMS快递单" >/dev/null || exit 1
keys Return                                        # 打 印 has the keyboard
window "打印预览" >/dev/null || exit 1
keys End Home Next Prior
keys shift+Tab Return                              # 设 置
window "打印机设置" >/dev/null || exit 1
pdf=$work/single.pdf
xdotool key alt+f; typeover "$pdf"
keys Return
gone "打印机设置"
window "打印预览" >/dev/null || exit 1
keys Tab Return                                    # 打 印
for i in $(seq 1 50); do [ -s "$pdf" ] && break; sleep 0.1; done
[ -s "$pdf" ] || fail "no PDF was written to $pdf"
sleep 0.5
text=$(pdftotext "$pdf" - 2>&1)
echo "$text" | grep -q "李四光" || fail "the PDF lacks the found recipient: $text"
echo "$text" | grep -q "张三" && fail "the PDF holds a recipient other than the found one"
[ "$(pdfinfo "$pdf" | awk '/^Pages:/{print $2}')" = 1 ] || fail "the PDF has not one page"
keys Escape
gone "打印预览"
window "单张打印EMS快递单" >/dev/null || exit 1
keys Escape
gone "单张打印EMS快递单"

step "keyboard: back up"
window "$main_title" >/dev/null || exit 1
keys shift+Tab Return                              # 数据备份, left of 单张打印
window "数据库备份与恢复" >/dev/null || exit 1
keys Return                                        # 数据库备份 has the keyboard
filedialog "另存为" "$work/day"
window "提示" >/dev/null || exit 1
keys Return
[ "$(sql 'select count(*) from inrxx;' "$work/day.bak")" = 2 ] || fail "the backup does not hold the two recipients"
window "数据库备份与恢复" >/dev/null || exit 1
keys Escape
gone "数据库备份与恢复"

step "keyboard: export"
window "$main_title" >/dev/null || exit 1
tabs 11                                            # from 数据备份 to 导 出
keys Return
filedialog "另存为" "$work/book"
window "提示" >/dev/null || exit 1
keys Return
rows=$(/usr/bin/python3 -c '
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(s.nrows): print("|".join(str(v) for v in s.row_values(r)))' "$work/book.xls" 2>&1)
# The list still shows the search's one row, and the export writes what the list shows.
echo "$rows" | sed -n 2p | grep -q "^北方机械厂|李四光|北京市海淀区中关村大街27号|" || fail "export row 2: $rows"

step "keyboard: save the sender"
tabs 12 shift+Tab                                  # from 导 出 back to 寄件信息
keys Return                                        # the sender page, its first edit
typeover "本店"; keys Tab
typeover "王经理"; keys Tab
typeover "杭州市西湖区文三路1号"; tabs 3
typeover "13500000000"
keys Return
window "提示" >/dev/null || exit 1
keys Return
got=$(sql 'select 寄件人姓名||"|"||手机号码 from outrxx;' "$db")
[ "$got" = "王经理|13500000000" ] || fail "the sender in data.mdb: $got"
shot key-04-sender

step "keyboard: quit"
window "$main_title" >/dev/null || exit 1
tabs 9 shift+Tab                                   # back through the sender's edits, 保 存, 数据位置 and 版式设计 to 退出软件
keys Return
gone "$main_title"

# ---------------------------------------------------------------------------------------------
# 3. The recipient acted on is the one highlighted

step "recipients: start at 1024x768, scale 2"
start_desktop "1024x768@2" 1024 768
export QT_SCALE_FACTOR=2 QT_LOGGING_RULES="waybill.recipients.info=true"
start_program choice $'收件人姓名,单位名称,收件地址,手机号码\n甲一,甲公司,北京市东城区一号,13900000001\n乙二,乙公司,上海市二号,13900000002\n丙三,丙公司,广州市天河区三号,13900000003\n'
main=$(window "$main_title") || exit 1
db=$prog/data.mdb
# What the page shows as chosen after the last change: "counter=N/TOTAL current=ROW selected=COUNT
# name=NAME". Waits up to 3 s for it to be the one expected.
chosen() { grep -a 'choice ' "$out/waybill-choice.log" | tail -1 | sed 's/.*choice //'; }
expect_chosen() {
  local i now
  for i in $(seq 1 30); do
    now=$(chosen)
    [ "$now" = "$1" ] && return 0
    sleep 0.1
  done
  fail "after $2 the page shows \"$now\", not \"$1\""
}
expect_chosen "counter=1/3 current=1 selected=1 name=甲一" "the start"

step "recipients: every key that moves the row moves the highlight and the counter"
tabs 8                                             # from the add panel's first edit to the grid
keys ctrl+End
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "Ctrl+End"
shot choice-01-ctrl-end
keys ctrl+Home
expect_chosen "counter=1/3 current=1 selected=1 name=甲一" "Ctrl+Home"
keys Down
expect_chosen "counter=2/3 current=2 selected=1 name=乙二" "Down"
keys Down
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "Down twice"
keys Up
expect_chosen "counter=2/3 current=2 selected=1 name=乙二" "Up"
keys Next
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "Page Down"
keys Prior
expect_chosen "counter=1/3 current=1 selected=1 name=甲一" "Page Up"
keys ctrl+Down
expect_chosen "counter=2/3 current=2 selected=1 name=乙二" "Ctrl+Down"
keys ctrl+Home
xdotool type --delay 30 3                          # typing searches the 序号 column
sleep 0.3
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "typing 3"
keys shift+Up
expect_chosen "counter=2/3 current=2 selected=2 name=乙二" "Shift+Up"

step "recipients: 删 除 after Ctrl+End asks about 丙三; Enter alone keeps it"
keys ctrl+End
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "Ctrl+End after Shift+Up"
tabs 12                                            # round to 删 除 on the recipient bar
keys Return
window "删除收件人" >/dev/null || exit 1
shot choice-02-question
keys Return                                        # 取 消 is the default
gone "删除收件人"
[ "$(sql 'select count(*) from inrxx;' "$db")" = 3 ] || fail "Enter on the question deleted a recipient"
expect_chosen "counter=3/3 current=3 selected=1 name=丙三" "the question answered 取 消"

step "recipients: 删 除 deletes 丙三, the row highlighted"
window "$main_title" >/dev/null || exit 1
keys Return                                        # 删 除 still has the keyboard
window "删除收件人" >/dev/null || exit 1
keys Tab Return                                    # from 取 消 to 删 除
gone "删除收件人"
got=$(sql 'select 收件人姓名 from inrxx order by rowid;' "$db")
[ "$got" = $'甲一\n乙二' ] || fail "after deleting the highlighted 丙三 the book holds: $got"
expect_chosen "counter=2/2 current=2 selected=1 name=乙二" "the delete"
shot choice-03-deleted

step "recipients: batch print window and calibration on the screen"
window "$main_title" >/dev/null || exit 1
tabs 7 shift+Tab                                   # from 删 除 back to 批量打印
keys Return
window "批量打印EMS快递单" >/dev/null || exit 1
shot choice-04-batch
keys Tab Return                                    # 校 准
window "打印机校准" >/dev/null || exit 1
shot choice-05-calibration
keys Escape
gone "打印机校准"
window "批量打印EMS快递单" >/dev/null || exit 1
keys Escape
gone "批量打印EMS快递单"

step "recipients: export a search result"
window "$main_title" >/dev/null || exit 1
tabs 8                                             # from 批量打印 to 查 询 on the recipient bar
keys Return
typeover "乙"
keys Return
expect_chosen "counter=1/1 current=1 selected=1 name=乙二" "the search"
tabs 2 shift+Tab                                   # back past 导 入 to 导 出
keys Return
filedialog "另存为" "$work/found"
window "提示" >/dev/null || exit 1
shot choice-06-exported
keys Return
gone "提示"
rows=$(/usr/bin/python3 -c '
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(s.nrows - 1, s.row_values(1)[1])' "$work/found.xls" 2>&1)
[ "$rows" = "1 乙二" ] || fail "the search's export holds: $rows"

step "recipients: the import's summary with skipped rows on the screen"
printf '收件人姓名,收件地址,手机号码\n孙七,杭州,13500005555\n,南京,13400006666\n甲一,北京市东城区一号,13900000001\n' >"$work/in.csv"
window "$main_title" >/dev/null || exit 1
keys Tab Return                                    # 导 入, right of 导 出
filedialog "导入收件人" "$work/in.csv"
window "导 入" >/dev/null || exit 1
shot choice-07-import-summary
keys Escape
gone "导 入"
[ "$(sql 'select count(*) from inrxx;' "$db")" = 2 ] || fail "the cancelled import changed the book"
window "$main_title" >/dev/null || exit 1
xdotool key alt+F4
gone "$main_title"
unset QT_SCALE_FACTOR QT_LOGGING_RULES
echo "keyboard desk test passed; geometry and screenshots in $out"
cat "$out/geometry.txt"
