#!/usr/bin/env bash
# Two desks on one PostgreSQL server: two copies of the real program under Xvfb with openbox,
# driven by keys alone, on a throw-away cluster this script starts and stops itself.
#   1. Desk A gets its password at the prompt, desk B from PGPASSWORD. A recipient added on A
#      shows on B with no key pressed there (the time is measured on B's screen and logged).
#   2. Both load the same recipient for modifying; B types a new address, A saves a new phone,
#      B's untouched phone edit follows it, and B's save is refused once with the conflict
#      text, keeps what was typed, and lands on the retry with A's phone beside it.
#   3. The sender saved on A shows on B's sender page. A row psql inserts shows on both desks;
#      B adds a recipient while waybillctl imports 100,000 on the server, and both land.
#   4. On a smaller screen: the server stops (immediate) while B saves. B says why, keeps the
#      typed text, reconnects by itself once the server is back, and the retry lands.
#   5. "数据位置" with the keyboard: an untested or failing place cannot be saved; a tested one is
#      saved to waybill.ini (without a password) and the window opens it at once.
# The server is read with psql; screenshots and timings.txt go to OUT_DIR.
#
#   desk_server.sh BIN_DIR [OUT_DIR]
#
# A missing tool skips outside CI and fails under CI=true (the needs checker).
set -uo pipefail

bin=$(cd "${1:?usage: desk_server.sh BIN_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/waybill-desk-server.XXXXXX)}
mkdir -p "$out"
rm -f "$out"/*.png "$out/timings.txt"
pgbin=${WAYBILL_PGBIN:-/usr/lib/postgresql/15/bin}
"${WAYBILL_NEEDS:?run it through ctest: ctest --test-dir build -R desk_server}" "the two-desk server test" programs \
  Xvfb openbox xdotool xclip import compare psql python3 || exit $?
"$WAYBILL_NEEDS" "the two-desk server test" files "$pgbin/initdb" "$pgbin/pg_ctl" || exit $?
"$WAYBILL_NEEDS" "the two-desk server test" postgres || exit $?

work=$(mktemp -d /tmp/waybill-desk-server-work.XXXXXX)
source "$(dirname "$0")/desk_common.sh"

# PostgreSQL refuses to run as root: as root the cluster belongs to the postgres user.
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
pg=$work/pg
stop_server() { as_pg "$pgbin/pg_ctl" -D "$pg/data" -m immediate stop >/dev/null 2>&1; }
trap 'stop_server; desk_cleanup' EXIT
chmod 755 "$work"
mkdir -p "$pg/sock"
[ "$(id -u)" = 0 ] && chown -R postgres "$pg"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_server() {
  as_pg "$pgbin/pg_ctl" -D "$pg/data" -w -l "$pg/log" \
    -o "-k $pg/sock -p $port -c listen_addresses=127.0.0.1" start >/dev/null || fail "the server did not start: $(tail -3 "$pg/log")"
}
step "a throw-away cluster"
as_pg "$pgbin/initdb" -D "$pg/data" -A trust -E UTF8 --locale=C.UTF-8 >"$out/initdb.log" 2>&1 || fail "initdb failed"
# The clerks' role logs in over TCP with a password; the script itself over the socket.
printf 'local all all trust\nhost all clerk 127.0.0.1/32 scram-sha-256\n' >"$pg/data/pg_hba.conf"
start_server
psql_as() { psql -X -q -v ON_ERROR_STOP=1 -h "$pg/sock" -p "$port" -U postgres -At "$@"; }
psql_as -d postgres -c "CREATE ROLE clerk LOGIN PASSWORD 'zhang-3'" || fail "no role"
# A book: the two tables as the program has them, for the clerks' role, with RECIPIENTS rows.
make_book() {
  psql_as -d postgres -c "CREATE DATABASE $1" || fail "no database $1"
  psql_as -d "$1" -c "CREATE TABLE outrxx (row_id bigserial PRIMARY KEY, \"单位名称\" text, \"寄件人姓名\" text,
        \"寄件地址\" text, \"邮政编码\" text, \"联系电话\" text, \"手机号码\" text, \"签名\" text);
      CREATE TABLE inrxx (row_id bigserial PRIMARY KEY, \"单位名称\" text, \"收件人姓名\" text, \"收件地址\" text,
        \"邮政编码\" text, \"联系电话\" text, \"手机号码\" text, \"备注\" text);
      GRANT SELECT, DELETE ON outrxx, inrxx TO clerk;
      GRANT INSERT (\"单位名称\", \"寄件人姓名\", \"寄件地址\", \"邮政编码\", \"联系电话\", \"手机号码\", \"签名\"),
        UPDATE (\"单位名称\", \"寄件人姓名\", \"寄件地址\", \"邮政编码\", \"联系电话\", \"手机号码\", \"签名\")
        ON outrxx TO clerk;
      GRANT INSERT (\"单位名称\", \"收件人姓名\", \"收件地址\", \"邮政编码\", \"联系电话\", \"手机号码\", \"备注\"),
        UPDATE (\"单位名称\", \"收件人姓名\", \"收件地址\", \"邮政编码\", \"联系电话\", \"手机号码\", \"备注\")
        ON inrxx TO clerk;
      REVOKE TEMPORARY ON DATABASE $1 FROM PUBLIC;
      GRANT USAGE ON SEQUENCE outrxx_row_id_seq, inrxx_row_id_seq TO clerk;
      INSERT INTO inrxx (\"收件人姓名\", \"收件地址\", \"手机号码\")
        SELECT '收件人' || i, '北京市海淀区' || i || '号', '1390000000' || i FROM generate_series(1, $2) i;" ||
    fail "no tables in $1"
  # As an administrator upgrades a book an earlier version made: the triggers that tell the desks
  # of every writer's changes.
  "$bin/waybillctl" server-init --database "postgresql://postgres@/$1?host=$pg/sock&port=$port" >/dev/null ||
    fail "server-init did not upgrade $1"
}
make_book waybill_desk 3
make_book waybill_desk2 1
book() { psql_as -d waybill_desk -F '|' -c "$1"; }
url="postgresql://clerk@127.0.0.1:$port/waybill_desk"

keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
# Types into the focused edit, replacing its content (Chinese through the clipboard and Ctrl+V).
typeover() {
  xdotool key ctrl+a
  printf '%s' "$1" | xclip -selection clipboard >/dev/null 2>&1
  sleep 0.2
  xdotool key ctrl+v
  sleep 0.3
}
# The text of the focused edit (or message box), through the clipboard as a clerk copies it.
copied() {
  printf '' | xclip -selection clipboard >/dev/null 2>&1
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null
}
now() { date +%s.%N; }
since() { python3 -c "print(f'{$(now) - $1:.2f}')"; }
# The program's main window, by its process.
main_window() {
  local id="" i
  for i in $(seq 1 150); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name '朴桥EMS快递单打印软件' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "the main window of process $1 did not come up"
  echo "$id"
}
focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  sleep 0.4
  check_active "$1" "$1"
}
# Moves a window until it stays at X,Y (the program may still be placing it itself).
place() {
  local i
  for i in $(seq 1 30); do
    xdotool windowmove "$1" "$2" "$3"
    sleep 0.2
    xdotool getwindowgeometry "$1" | grep -q "Position: $(($2 + 1)),\|Position: $2," && return 0
  done
  fail "window $1 cannot be moved to $2,$3"
}
# The grid and the counters of a window, as on the screen.
list_shot() { import -window "$1" -crop 930x400+0+190 +repage "$2" 2>/dev/null; }
differs() { [ "$(compare -metric AE "$1" "$2" /dev/null 2>&1 | cut -d' ' -f1)" != 0 ]; }
# Waits until window ID's list differs from BEFORE.png; prints the seconds since START.
until_list_changes() {
  local id=$1 before=$2 start=$3 i
  for i in $(seq 1 200); do
    list_shot "$id" "$work/now.png"
    differs "$before" "$work/now.png" && { since "$start"; return 0; }
    sleep 0.02
  done
  fail "the list did not change within about 20 s"
}
# The text of the box a window's process shows now, selected with the mouse as a clerk copies
# it: dragged from the end of a line back to the top left, down the lines, the longest copy.
await_box() {
  local id="" i
  for i in $(seq 1 200); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name '^(提示|错误)$' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.02
  done
  [ -n "$id" ] || fail "no message box came up"
  echo "$id"
}
box_text() {
  local id y text best=""
  id=$(await_box "$1") || exit 1
  focus "$id"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  for ((y = 16; y < HEIGHT - 40; y += 12)); do
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    xdotool mousemove --window "$id" $((WIDTH - 14)) $y mousedown 1 sleep 0.1 mousemove --window "$id" 1 1 \
      sleep 0.1 mouseup 1 key ctrl+c
    sleep 0.2
    text=$(xclip -selection clipboard -o 2>/dev/null)
    [ ${#text} -gt ${#best} ] && best=$text
  done
  echo "$best"
}
close_box() { keys Return; sleep 0.3; }
# The last row of the grid into the modify panel, the keyboard in its first edit: a click into
# the add panel's first edit, then Tab to the grid, Ctrl+End and Enter.
modify_last_row() {
  xdotool mousemove --window "$1" 100 111 click 1
  sleep 0.3
  keys Tab Tab Tab Tab Tab Tab Tab Tab ctrl+End Return
}

unset QT_QPA_PLATFORM
start_desktop "1920x1080" 1920 1080
export XDG_CONFIG_HOME=$work/config

step "desk A asks for its password"
mkdir -p "$work/a" "$work/b"
(cd "$work/a" && exec env -u PGPASSWORD "$bin/waybill" --database "$url" >"$out/waybill-a.log" 2>&1) &
pid_a=$!
pids+=("$pid_a")
prompt=$(await_window "数据库服务器密码" 150) || exit 1
shot "server-1-password-prompt"
xdotool type --delay 30 "zhang-3"
keys Return
win_a=$(main_window "$pid_a") || exit 1
(cd "$work/b" && exec env PGPASSWORD=zhang-3 "$bin/waybill" --database "$url" >"$out/waybill-b.log" 2>&1) &
pid_b=$!
pids+=("$pid_b")
win_b=$(main_window "$pid_b") || exit 1
sleep 1
place "$win_a" 0 0
place "$win_b" 970 0
sleep 0.5
shot "server-2-two-desks"

step "a recipient added on A shows on B"
focus "$win_a"
list_shot "$win_b" "$work/before.png"
typeover "新华书店"
keys Tab
typeover "王小明"
keys Tab
typeover "上海市黄浦区南京东路100号"
keys Tab
typeover "200001"
keys Tab
typeover "021-63211234"
keys Tab
typeover "13812345678"
keys Tab
typeover "下午送"
start=$(now)
xdotool key Return
seen=$(until_list_changes "$win_b" "$work/before.png" "$start") || exit 1
echo "added on A, shown on B after ${seen} s (B's screen polled)" | tee -a "$out/timings.txt"
sleep 0.5
shot "server-3-added-on-A-shown-on-B"
[ "$(book "SELECT count(*) FROM inrxx WHERE \"收件人姓名\" = '王小明' AND \"手机号码\" = '13812345678'")" = 1 ] ||
  fail "the server does not hold the recipient added on A"
# B's new last row is the recipient A added, as B's modify panel shows it.
focus "$win_b"
modify_last_row "$win_b"
keys Tab
[ "$(copied)" = "王小明" ] || fail "B's last row is not the recipient A added"

step "the same recipient modified on both desks"
# B starts typing a new address; then A saves a new phone for the same recipient.
focus "$win_b"
keys Tab
typeover "上海市徐汇区漕溪北路8号"
focus "$win_a"
modify_last_row "$win_a"
keys Tab Tab Tab Tab
typeover "021-99998888"
list_shot "$win_b" "$work/before.png"
start=$(now)
xdotool key Return
seen=$(until_list_changes "$win_b" "$work/before.png" "$start") || exit 1
echo "modified on A, shown on B after ${seen} s" | tee -a "$out/timings.txt"
[ "$(book "SELECT \"联系电话\" FROM inrxx WHERE \"收件人姓名\" = '王小明'")" = "021-99998888" ] || fail "A's change did not land"
focus "$win_b"
# B's untouched phone edit shows A's phone, the typed address stays.
keys Tab Tab
[ "$(copied)" = "021-99998888" ] || fail "B's untouched phone edit does not show A's change"
shot "server-4-B-follows-A-while-typing"
keys shift+Tab shift+Tab
keys Return
said=$(box_text "$pid_b") || exit 1
shot "server-5-B-refused"
echo "$said" | grep -q "该记录已被其他用户修改或删除" || fail "B's save was not refused as changed elsewhere: $said"
close_box
focus "$win_b"
[ "$(copied)" = "上海市徐汇区漕溪北路8号" ] || fail "the address B typed did not stay after the refusal"
keys Return
sleep 0.5
[ "$(book "SELECT \"收件地址\" || '/' || \"联系电话\" FROM inrxx WHERE \"收件人姓名\" = '王小明'")" = "上海市徐汇区漕溪北路8号/021-99998888" ] ||
  fail "B's retry did not land beside A's change: $(book "SELECT * FROM inrxx")"
shot "server-6-B-retry-landed"

step "the sender saved on A shows on B"
focus "$win_a"
xdotool mousemove --window "$win_a" 140 19 click 1   # 寄件信息
sleep 0.5
xdotool mousemove --window "$win_a" 130 122 click 1  # 单位名称
sleep 0.3
typeover "新华书店总店"
keys Tab
typeover "赵经理"
keys Tab
typeover "杭州市西湖区文三路1号"
keys Tab Tab Tab
typeover "13500000000"
keys Return
said=$(box_text "$pid_a") || exit 1
echo "$said" | grep -q "寄件信息保存成功" || fail "A's sender was not saved: $said"
close_box
focus "$win_b"
xdotool mousemove --window "$win_b" 140 19 click 1
sleep 0.5
xdotool mousemove --window "$win_b" 130 158 click 1  # 寄件人姓名
sleep 0.3
[ "$(copied)" = "赵经理" ] || fail "B's sender page does not show the sender A saved"
shot "server-6b-sender-from-A-on-B"

step "a row psql inserts shows on both desks"
for w in "$win_a" "$win_b"; do
  focus "$w"
  xdotool mousemove --window "$w" 60 19 click 1   # 收件信息
  sleep 0.4
done
sleep 1
list_shot "$win_a" "$work/before-a.png"
list_shot "$win_b" "$work/before-b.png"
start=$(now)
book "INSERT INTO inrxx (\"收件人姓名\", \"收件地址\", \"手机号码\")
      VALUES ('用psql加的', '天津市和平区南京路1号', '13600000001')" >/dev/null || fail "psql could not insert"
# Both screens polled at once.
(until_list_changes "$win_a" "$work/before-a.png" "$start" >"$work/seen-a") &
watch_a=$!
(until_list_changes "$win_b" "$work/before-b.png" "$start" >"$work/seen-b") &
watch_b=$!
wait "$watch_a" || fail "the row psql inserted did not show on A"
wait "$watch_b" || fail "the row psql inserted did not show on B"
seen_a=$(cat "$work/seen-a")
seen_b=$(cat "$work/seen-b")
echo "inserted by psql, shown on A after ${seen_a} s and on B after ${seen_b} s" | tee -a "$out/timings.txt"
sleep 0.5
shot "server-6c-psql-row-on-both"
# A's last row is the one psql wrote, as A's modify panel shows it.
focus "$win_a"
modify_last_row "$win_a"
keys Tab
[ "$(copied)" = "用psql加的" ] || fail "A's last row is not the row psql inserted"

step "B adds a recipient while 100,000 are imported on the server"
python3 - "$work/big.csv" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("单位名称,收件人姓名,收件地址,邮政编码,联系电话,手机号码,备注\n")
    for i in range(100000):
        f.write(f"导入公司{i % 97},导入{i},广东省广州市天河区体育西路{i}号,510620,020-3{i:07d},137{i:08d},\n")
PY
rows_before=$(book "SELECT count(*) FROM inrxx")
focus "$win_b"
xdotool mousemove --window "$win_b" 100 111 click 1   # the add panel's first edit
sleep 0.3
typeover "重庆火锅店"
keys Tab
typeover "李四"
keys Tab
typeover "重庆市渝中区解放碑1号"
keys Tab
typeover "400010"
keys Tab Tab
typeover "13700000002"
# Return is pressed once the import writes: its transaction holds a transaction id.
(env PGPASSWORD=zhang-3 "$bin/waybillctl" import "$work/big.csv" --database "$url" >"$out/import.log" 2>&1
 echo $? >"$work/import.rc") &
importer=$!
for i in $(seq 1 400); do
  [ "$(book "SELECT count(*) FROM pg_stat_activity WHERE usename = 'clerk' AND backend_xid IS NOT NULL")" != 0 ] &&
    break
  sleep 0.05
done
start=$(now)
xdotool key Return
for i in $(seq 1 400); do
  [ "$(book "SELECT count(*) FROM inrxx WHERE \"收件人姓名\" = '李四'")" = 1 ] && break
  sleep 0.05
done
[ "$(book "SELECT count(*) FROM inrxx WHERE \"收件人姓名\" = '李四'")" = 1 ] || fail "B's add did not reach the server"
running=no
kill -0 "$importer" 2>/dev/null && running=yes
echo "B's add during the import: on the server after $(since "$start") s; import still running then: $running" |
  tee -a "$out/timings.txt"
[ -z "$(xdotool search --all --onlyvisible --pid "$pid_b" --name '^(提示|错误)$' 2>/dev/null)" ] ||
  fail "B was shown a message while adding: $(box_text "$pid_b")"
shot "server-6d-B-added-during-import"
wait "$importer"
[ "$(cat "$work/import.rc")" = 0 ] || fail "the import failed: $(cat "$out/import.log")"
[ "$(book "SELECT count(*) FROM inrxx")" = $((rows_before + 100001)) ] ||
  fail "the server holds $(book "SELECT count(*) FROM inrxx") rows, not $((rows_before + 100001))"
sleep 1
shot "server-6e-import-committed"
# The steps below work on the book as it was.
book "DELETE FROM inrxx WHERE \"收件人姓名\" LIKE '导入%' OR \"收件人姓名\" IN ('李四', '用psql加的')" >/dev/null

step "the server stops while B saves (1024x768)"
kill "$pid_a" "$pid_b" 2>/dev/null
wait "$pid_a" "$pid_b" 2>/dev/null
start_desktop "1024x768" 1024 768
(cd "$work/b" && exec env PGPASSWORD=zhang-3 "$bin/waybill" --database "$url" >>"$out/waybill-b.log" 2>&1) &
pid_b=$!
pids+=("$pid_b")
win_b=$(main_window "$pid_b") || exit 1
focus "$win_b"
modify_last_row "$win_b"
keys Tab Tab Tab Tab Tab
typeover "13900001111"
stop_server
start=$(now)
xdotool key Return
await_box "$pid_b" >/dev/null || exit 1
echo "server stopped: B's refusal on the screen after $(since "$start") s" | tee -a "$out/timings.txt"
said=$(box_text "$pid_b") || exit 1
shot "server-7-server-gone-refused"
echo "$said" | grep -q "连接已断开" || fail "B's refusal does not say the connection is gone: $said"
close_box
focus "$win_b"
shot "server-8-reconnecting-status"
[ "$(copied)" = "13900001111" ] || fail "the mobile number B typed did not stay after the refusal"
start=$(now)
start_server
echo "server back after $(since "$start") s" | tee -a "$out/timings.txt"
# The program reconnects in the background: its status panel says so, then the welcome again.
sleep 2
shot "server-9-reconnected"
keys Return
sleep 0.5
[ "$(book "SELECT \"手机号码\" FROM inrxx WHERE \"收件人姓名\" = '王小明'")" = "13900001111" ] ||
  fail "B's retry after the server came back did not land"
shot "server-10-retry-landed"

step "数据位置: B moves to another book on the server (1024x768)"
focus "$win_b"
xdotool mousemove --window "$win_b" 770 19 click 1
dialog=$(await_window "数据位置" 100) || exit 1
shot "server-11-place-dialog"
# The server choice and its address have the keyboard; a wrong database first.
typeover "postgresql://clerk@127.0.0.1:$port/waybill_nobook"
keys alt+t
sleep 1
shot "server-12-place-test-failed"
keys alt+s
xdotool search --onlyvisible --name '^数据位置$' >/dev/null || fail "an untested place was saved"
typeover "postgresql://clerk@127.0.0.1:$port/waybill_desk2"
keys alt+t
sleep 1
shot "server-13-place-tested"
keys alt+s
said=$(box_text "$pid_b") || exit 1
echo "$said" | grep -q "数据位置已保存" || fail "the place was not said to be saved: $said"
close_box
grep -q "^server=postgresql://clerk@127.0.0.1:$port/waybill_desk2$" "$XDG_CONFIG_HOME/waybill/waybill.ini" ||
  fail "waybill.ini does not name the new place: $(cat "$XDG_CONFIG_HOME/waybill/waybill.ini")"
grep -q "zhang" "$XDG_CONFIG_HOME/waybill/waybill.ini" && fail "a password was written to waybill.ini"
shot "server-14-moved-to-another-book"
echo "PASS: two desks on one server"
