# Helpers shared by the desk scripts; sourced after the script has set out (the output folder),
# work (its temporary folder) and, where it uses sql, key (the book's password).

step_name=""
desktop=()
pids=() # the script's own background programs
# At exit: stops the desktop and the script's programs and removes $work. A script with more to
# stop sets its own EXIT trap and calls this last.
desk_cleanup() {
  local p
  for p in "${desktop[@]}" "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap desk_cleanup EXIT
# One run's logs; start_desktop appends (a script may start several desktops).
rm -f "$out/xvfb.log" "$out/openbox.log"
step() { step_name=$1; echo "== $step_name"; }
# Saves a screenshot named after the step, reports and ends the script (or the $(...) it runs in).
fail() {
  local shot="$out/FAILED-$(echo "$step_name" | tr -c 'A-Za-z0-9' '-').png"
  import -window root "$shot" 2>/dev/null
  echo "FAIL [$step_name]: $*  (screenshot: $shot)" >&2
  exit 1
}
shot() { import -window root "$out/$1.png" 2>/dev/null; }

# SQL on data.mdb through the sqlcipher shell (the program keeps its connection open meanwhile).
sql() { printf "PRAGMA key='%s';\n.mode list\n%s\n" "$key" "$1" | sqlcipher "$2" 2>&1 | grep -v '^ok$'; }

# Waits (TRIES x 0.1 s) for the visible window with exactly this title to be the active one;
# prints its id, the last match if it never became active. Fails if none came up.
await_window() {
  local title=$1 tries=$2 id="" i
  for i in $(seq 1 "$tries"); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1)
    [ -n "$id" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "window \"$title\" did not come up"
  echo "$id"
}
# The window ID has the keyboard.
check_active() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] || fail "window \"$2\" is not the active window (it takes no keys)"
}
# The window ID is on top of the stack.
check_on_top() {
  local top
  top=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/.*, //')
  [ $((top)) = $(($1)) ] || fail "window \"$2\" is not on top of the other windows"
}

gone() {
  local i
  for i in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\" did not close"
}

# A left click at a point of a window's client area, then a fixed pause of PAUSE seconds.
click_pause() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep "$4"; }

# A desktop NAME of W x H pixels: Xvfb (on a display it picks itself) and openbox, replacing the
# one before. Sets DISPLAY, screen_name, screen_w and screen_h; the logs go to $out.
start_desktop() {
  screen_name=$1 screen_w=$2 screen_h=$3
  local p i
  for p in "${desktop[@]}"; do kill "$p" 2>/dev/null; done
  desktop=()
  rm -f "$work/display"
  # Xvfb writes the display's number to fd 3.
  Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$work/display" >>"$out/xvfb.log" 2>&1 &
  desktop+=($!)
  for i in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$work/display")
  # The display's number may be out before the server takes clients: wait until it answers.
  for i in $(seq 1 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
  xprop -root >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer: $(tail -5 "$out/xvfb.log")"
  local tries
  for tries in 1 2; do
    openbox >>"$out/openbox.log" 2>&1 &
    desktop+=($!)
    for i in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
  done
  fail "openbox did not start: $(tail -5 "$out/openbox.log")"
}
