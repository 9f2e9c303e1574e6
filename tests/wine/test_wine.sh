#!/usr/bin/env bash
# The Windows program under Wine on a private X server, driven by real X input, against the Linux
# program's own pictures taken on the same server at the same client size.
#
#   test_wine.sh FRAKTALE_EXE WINE_PROBE_EXE LINUX_FRAKTALE
#
# Every wait has a deadline and every program runs under timeout; exit code 0 only if every check
# passed.
set -uo pipefail

exe=$(realpath "$1")
exe_name=$(basename "$exe")
probe=$(realpath "$2")
linux=$(realpath "$3")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-wine.XXXXXX")
xvfb_pid=
app_pid=
passed=0
failed=0

log() { echo "test_wine: $*"; }
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

# shellcheck source=tests/wine/wine_session.sh
. "$(dirname "$0")/wine_session.sh"
trap end_wine_session EXIT

# --- The private X server and a fresh Wine prefix -------------------------------------------

start_wine_session

# --- Helpers --------------------------------------------------------------------------------

# shot FILE X Y W H: that rectangle of the screen, as the user sees it (menus and boxes too).
shot() { timeout 10 import -window root -crop "$4x$5+$2+$3" +repage "$1" 2>/dev/null; }
# Number of pixels in which two pictures differ; a large number if either is missing.
differing() {
  local n
  n=$(timeout 10 compare -metric AE "$1" "$2" null: 2>&1)
  [[ "$n" =~ ^[0-9]+$ ]] && echo "$n" || echo 999999
}
# Brightest channel value of a picture: 0 for an all-black one.
brightest() { timeout 10 convert "$1" -format '%[max]' info: 2>/dev/null || echo -1; }

# cpu_of PID: the CPU time (clock ticks) used so far by the program that the timeout process PID
# runs; wine execs its loader, so a Windows program is that child too. "gone" once it has ended.
cpu_of() {
  local pid stat
  pid=$(pgrep -P "$1")
  pid=${pid%%[!0-9]*}
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || { echo gone; return; }
  stat=${stat##*) }
  read -r _ _ _ _ _ _ _ _ _ _ _ utime stime _ <<<"$stat"
  echo $((utime + stime))
}

# The program the waits below watch (its timeout process), and how long one may last in all.
watched=
wait_limit=180
# idle_start / idle_over SECONDS: a wait gives up only once the watched program has used no CPU
# time for SECONDS: a picture that takes long on a busy machine is still being drawn.
idle_start() { idle_cpu=$(cpu_of "$watched") idle_since=$(date +%s) wait_by=$(($(date +%s) + wait_limit)); }
idle_over() {
  local cpu now
  cpu=$(cpu_of "$watched") now=$(date +%s)
  [ "$cpu" != "$idle_cpu" ] && idle_cpu=$cpu idle_since=$now
  [ $((now - idle_since)) -ge "$1" ] || [ "$now" -ge "$wait_by" ]
}

# wait_same REF FILE X Y W H SECONDS: polls until the rectangle equals REF pixel for pixel; gives
# up after SECONDS in which the program did nothing.
wait_same() {
  local ref=$1 out=$2 diff
  idle_start
  while :; do
    shot "$out" "$3" "$4" "$5" "$6"
    diff=$(differing "$ref" "$out")
    [ "$diff" = 0 ] && return 0
    idle_over "$7" && { echo "$diff pixels differ" >"$out.why"; return 1; }
    sleep 0.2
  done
}

# wait_other OLD FILE X Y W H SECONDS: polls until the rectangle differs from OLD and has held
# still for one poll; the settled picture is left in FILE. Gives up as wait_same does.
wait_other() {
  local old=$1 out=$2 previous="$2.previous"
  rm -f "$previous"
  idle_start
  while :; do
    shot "$out" "$3" "$4" "$5" "$6"
    if [ "$(differing "$old" "$out")" != 0 ] && [ -f "$previous" ] &&
      [ "$(differing "$previous" "$out")" = 0 ]; then
      return 0
    fi
    idle_over "$7" && return 1
    cp "$out" "$previous"
    sleep 0.3
  done
}

# wait_exit PID SECONDS: sets exit_code to the child's exit code, or "running" if it has not
# ended by then. Not in a subshell: only this shell can wait for its children.
wait_exit() {
  local deadline=$(($(date +%s) + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(date +%s)" -ge "$deadline" ] && { exit_code=running; return; }
    sleep 0.1
  done
  wait "$1"
  exit_code=$?
}

# Wine's X window of the program, by its Windows-1252 title shown as UTF-8.
title_utf8='Velkor-Musterlösung (Fraktale)'
find_x_window() {
  local deadline=$(($(date +%s) + $1)) w
  while [ "$(date +%s)" -lt "$deadline" ]; do
    for w in $(xdotool search --name '^Velkor-Musterl' 2>/dev/null); do
      if [[ $(xprop -id "$w" _NET_WM_NAME 2>/dev/null) == *"= \"$title_utf8\""* ]]; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# The limit only ends a program that hangs: a run takes about a minute, more on a busy machine.
start_exe() {
  timeout 600 wine "$exe" >"$tmp/exe.out" 2>"$tmp/exe.err" &
  app_pid=$!
  watched=$app_pid
}

# --- The file itself --------------------------------------------------------------------------

log "fraktale.exe needs only system DLLs"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "  imports: $dlls"
if [ -n "$dlls" ] && ! grep -qE 'libstdc|libgcc|libwinpthread' <<<"$dlls"; then
  pass "linked statically: no libstdc++, libgcc or winpthread DLL needed"
else
  fail "fraktale.exe needs DLLs that Windows does not have: $dlls"
fi

# --- First run: window, class, geometry, first frame, Escape ------------------------------------

log "first run: the window as made, then Escape"
start_exe
if find_x_window 30 >/dev/null; then
  pass "the window appears with the title \"$title_utf8\""
else
  fail "no window titled \"$title_utf8\" within 30 s"
fi
# Wine's console writes CR LF.
timeout 30 wine "$probe" window 2>&1 | tr -d '\r' >"$tmp/probe.txt"
probe_rc=${PIPESTATUS[0]}
sed 's/^/    /' "$tmp/probe.txt"
if [ "$probe_rc" = 0 ]; then
  pass "class, title, position, frame and client size as Windows reports them"
else
  fail "the window as Windows reports it (see above)"
fi
read -r _ cx cy cw ch < <(grep '^client_area ' "$tmp/probe.txt") || true
if [ -z "${ch:-}" ]; then
  fail "the probe found no client area; nothing else can be tested"
  echo "test_wine: $passed passed, $failed failed"
  exit 1
fi
log "client area ${cw} x ${ch} at ($cx, $cy)"

# Keys go to the window under the pointer.
xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2))
wine_idle "$exe_name"
shot "$tmp/start.png" "$cx" "$cy" "$cw" "$ch"
if [ "$(brightest "$tmp/start.png")" = 0 ]; then
  pass "before any input the client area is black"
else
  fail "before any input the client area is not black"
fi

xdotool key Escape
wait_exit "$app_pid" 15
app_pid=
if [ "$exit_code" = 0 ]; then
  pass "Escape ends the program with exit code 0"
else
  fail "Escape: exit code $exit_code"
fi

# --- The Linux program's pictures at the same client size ---------------------------------------

# The same clicks on both: a zoom, then a double click, which must zoom twice.
click_x=$((cw * 2 / 3)); click_y=$((ch / 3))
double_x=$((cw / 2)); double_y=$((ch / 2 + 10))

# deep_clicks X Y: xdotool arguments for 20 left clicks, each at the client pixel nearest to
# c = i (a point of the set's edge) in the window the clicks before it made, from the start-up
# window; offset by the client's position X, Y. The window ends some 4e-8 wide, where OpenGL's
# single precision alone would misplace every cell.
deep_clicks() {
  awk -v w="$cw" -v h="$ch" -v ox="$1" -v oy="$2" 'BEGIN {
    xmin = -3; xmax = 1; ymin = -2; ymax = 2
    for (i = 0; i < 20; i++) {
      W = xmax - xmin; H = ymax - ymin
      x = int((0 - xmin) / W * w + 0.5); y = int((ymax - 1) / H * h + 0.5)
      cx = (x * W) / w + xmin; cy = ymax - (y * H) / h
      xmin = cx - W * 0.2; xmax = cx + W * 0.2; ymin = cy - H * 0.2; ymax = cy + H * 0.2
      printf "mousemove %d %d click 1 ", ox + x, oy + y
    }
  }'
}

# The menu mode: the same input on both programs (xdotool commands; %X %Y a client pixel), each
# sequence ending in a picture that differs from the one before. F10 and Alt alone highlight the
# bar; on it a title's letter opens its pop-up, Return the highlighted item; Escape goes back one
# level at a time, so after two the window gets its clicks again. A right click beside an open
# pop-up is ignored; a left one closes it and zooms, as with no menu open. A left click on the
# desktop closes the menu, and the next key is the window's again (Up: at this depth the tilt
# turns the picture out of the window; Down below turns it back). A pop-up opened by a click on
# its title (%BX %BY: "Popup1" on the bar) has nothing highlighted, and Return ends the menu
# mode. An item the pointer highlighted (%PX %I3: the third of "Fraktale") stays so when the
# pointer leaves the pop-up for the picture (%OX %OY: left of the pop-up), and Return chooses it. No figure: its clear
# colour would stay for the Info box below. Wine follows Windows in all of these; where it does
# not (Windows puts the system menu into the Left and Right round at the ends of the bar), the
# sequences stay clear.
menu_sequences=(
  "key --delay 150 F10 f 3"
  "key --delay 150 alt f 2"
  "key --delay 150 alt+f Right Left Down Down Down Return"
  "key --delay 150 alt+f Down Return"
  "key --delay 150 alt+f Escape Escape mousemove %X %Y click 1"
  "key --delay 150 alt+1 mousemove %X %Y click 3 click 1"
  "key --delay 150 alt+f mousemove 2 2 click 1 mousemove %X %Y key Up"
  "mousemove %BX %BY click 1 key --delay 150 Return Down"
  "key alt+f mousemove %PX %I3 sleep 0.3 mousemove %OX %OY sleep 0.3 key Return"
  "key --delay 150 alt+f Escape b 4"
)
# menu_input I X Y ITEM_3: sequence I on the client at X, Y; the third item of a pop-up opened
# from the bar is ITEM_3 pixels below the client's top edge (its middle: pop-up items are 22
# pixels high in the Linux program, about 17 under Wine).
menu_input() {
  local s=${menu_sequences[$1]}
  s=${s//%BX/$(($2 + 12))}
  s=${s//%BY/$(($3 - 8))}
  s=${s//%PX/$(($2 + 100))}
  s=${s//%I3/$(($3 + $4))}
  s=${s//%OX/$(($2 + 20))}
  s=${s//%OY/$(($3 + 150))}
  s=${s//%X/$(($2 + click_x))}
  s=${s//%Y/$(($3 + click_y))}
  # shellcheck disable=SC2086
  xdotool $s
  xdotool mousemove $(($2 + cw / 2)) $(($3 + ch / 2))
}

log "reference: the Linux program at ${cw} x ${ch}"
timeout 600 "$linux" >"$tmp/linux.out" 2>&1 &
linux_pid=$!
watched=$linux_pid
frame=
for _ in $(seq 100); do
  frame=$(xdotool search --classname '^fraktale$' 2>/dev/null | head -1)
  [ -n "$frame" ] && break
  sleep 0.1
done
reference_ok=1
ref_missing() { reference_ok=0; log "reference: $1 did not settle into a new picture"; }
if [ -z "$frame" ]; then
  reference_ok=0
else
  # Its menu bar is 25 pixels high: make its OpenGL child the size of Wine's client area.
  xdotool windowsize "$frame" "$cw" $((ch + 25))
  lx='' ly=''
  for _ in $(seq 600); do
    read -r lx ly < <(xwininfo -id "$frame" -children 2>/dev/null |
      sed -n "s/.* ${cw}x${ch}+[0-9]*+[0-9]*  +\([0-9-]*\)+\([0-9-]*\)$/\1 \2/p" | head -1) || true
    [ -n "$lx" ] && break
    sleep 0.1
  done
  [ -z "$lx" ] && reference_ok=0
fi
# The Linux program served what it was sent: it (timeout's child) and the X server are idle.
# shellcheck disable=SC2046
linux_idle() { wait_idle 60 $(pgrep -P "$linux_pid") "$xvfb_pid" || log "the Linux program still busy after 60 s"; }
if [ "$reference_ok" = 1 ]; then
  xdotool mousemove $((lx + cw / 2)) $((ly + ch / 2))
  linux_idle
  shot "$tmp/ref_black.png" "$lx" "$ly" "$cw" "$ch"
  xdotool key 3
  wait_other "$tmp/ref_black.png" "$tmp/ref_3.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_3
  xdotool mousemove $((lx + click_x)) $((ly + click_y)) click 1
  wait_other "$tmp/ref_3.png" "$tmp/ref_zoom.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_zoom
  xdotool mousemove $((lx + double_x)) $((ly + double_y)) click --repeat 2 --delay 60 1
  wait_other "$tmp/ref_zoom.png" "$tmp/ref_double.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_double
  xdotool key alt+b
  linux_idle
  xdotool key 1
  wait_other "$tmp/ref_double.png" "$tmp/ref_b1.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_b1
  xdotool key alt+f
  linux_idle
  xdotool key r
  wait_other "$tmp/ref_b1.png" "$tmp/ref_reset.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_reset
  xdotool key alt+f
  linux_idle
  xdotool key 1
  wait_other "$tmp/ref_reset.png" "$tmp/ref_colour_1.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_colour_1
  # shellcheck disable=SC2046
  xdotool $(deep_clicks "$lx" "$ly")
  wait_other "$tmp/ref_colour_1.png" "$tmp/ref_deep.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing ref_deep
  previous=$tmp/ref_deep.png
  for i in "${!menu_sequences[@]}"; do
    menu_input "$i" "$lx" "$ly" 58
    wait_other "$previous" "$tmp/ref_menu_$i.png" "$lx" "$ly" "$cw" "$ch" 60 || ref_missing "ref_menu_$i"
    previous=$tmp/ref_menu_$i.png
  done
  xdotool key Escape
fi
wait_exit "$linux_pid" 15
[ "$exit_code" = running ] && kill "$linux_pid" 2>/dev/null
if [ "$reference_ok" = 1 ]; then
  pass "the Linux program's pictures: '3', a click, a double click, Alt+B 1, a deep zoom"
else
  fail "could not take the Linux program's pictures ($(head -3 "$tmp/linux.out"))"
fi

# --- Second run: pictures, menus, the Info box, the close box --------------------------------------

log "second run: pictures against the Linux program's, menus, Info box, close box"
start_exe
find_x_window 30 >/dev/null || fail "second run: no window within 30 s"
# Keys typed before start-up has attached the menu bar and shown the window would be lost: the
# probe waits for that, as in the first run.
timeout 30 wine "$probe" window >/dev/null 2>&1 || fail "second run: the window as Windows reports it"
xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2))
wine_idle "$exe_name"

picture_check() {
  local name=$1 what=$2
  if [ "$reference_ok" != 1 ]; then
    fail "$what: no reference picture"
  elif wait_same "$tmp/ref_$name.png" "$tmp/wine_$name.png" "$cx" "$cy" "$cw" "$ch" 60; then
    pass "$what: the same pixels as the Linux program"
  else
    fail "$what: $(cat "$tmp/wine_$name.png.why"); kept in $keep/wine_$name.png"
    mkdir -p "$keep" && cp "$tmp/wine_$name.png" "$tmp/ref_$name.png" "$keep/"
  fi
}
keep="${FRAKTALE_WINE_FAILURES:-$PWD/build-windows/wine-failures}"

xdotool key 3
picture_check 3 "'3' draws the default picture"
xdotool mousemove $((cx + click_x)) $((cy + click_y)) click 1
picture_check zoom "a left click zooms in around the clicked point"
xdotool mousemove $((cx + double_x)) $((cy + double_y)) click --repeat 2 --delay 60 1
picture_check double "a double click zooms in twice"

xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2))
shot "$tmp/before_menu.png" "$cx" "$cy" "$cw" "$ch"
xdotool key alt+b
if wait_other "$tmp/before_menu.png" "$tmp/menu_open.png" "$cx" "$cy" "$cw" "$ch" 60; then
  pass "Alt+B opens the \"Beispiele\" pop-up over the client area"
else
  fail "Alt+B shows no pop-up"
fi
xdotool key 1
picture_check b1 "Alt+B then 1 draws \"beispiel 1\" (the menu command reaches menu_wnd_proc)"

# A resize repaints without erasing: the old picture stays until the new one is swapped in. The
# fine raster at the larger size takes long enough to look at the screen meanwhile.
log "a resize keeps the old picture on the screen until the new one is swapped in"
timeout 30 wine "$probe" resize 1000 700 2>&1 | tr -d '\r' >"$tmp/resize.txt" &
resize_pid=$!
old_seen=0 black_seen=0 new_seen=0
# The repaint at 1000 x 700 takes seconds, more on a busy machine: the looks go on while the
# program is at work, and end once the new picture has shown three times, or the program has
# been idle for 5 s after the resize without showing it.
idle_start
while :; do
  shot "$tmp/resizing.png" "$cx" "$cy" "$cw" "$ch"
  if [ "$(brightest "$tmp/resizing.png")" = 0 ]; then
    black_seen=$((black_seen + 1))
    cp "$tmp/resizing.png" "$tmp/resize_black.png"
  elif [ "$(differing "$tmp/wine_b1.png" "$tmp/resizing.png")" = 0 ]; then
    # Before the resize too; only a look after it counts, and the probe says when that is.
    grep -q '^client_size 1000 700' "$tmp/resize.txt" && old_seen=$((old_seen + 1))
  else
    new_seen=$((new_seen + 1))
    [ "$new_seen" -ge 3 ] && break
  fi
  if idle_over 5; then
    grep -q '^client_size 1000 700' "$tmp/resize.txt" || [ "$(date +%s)" -ge "$wait_by" ] && break
  fi
  sleep 0.05
done
wait "$resize_pid"
sed 's/^/    /' "$tmp/resize.txt"
if [ "$black_seen" -gt 0 ]; then
  fail "the client area went black during the repaint after a resize ($black_seen looks)"
  mkdir -p "$keep" && cp "$tmp/resize_black.png" "$keep/" 2>/dev/null
elif [ "$old_seen" -gt 0 ] && [ "$new_seen" -gt 0 ]; then
  pass "after a resize the old picture stays ($old_seen looks) until the new one shows"
else
  fail "a resize: old picture seen $old_seen times after it, the new one $new_seen times"
fi
timeout 30 wine "$probe" resize "$cw" "$ch" >/dev/null 2>&1

# beispiel 1 again at the old size; then the same way down towards i as on the Linux program.
xdotool key alt+f
wine_idle "$exe_name"
xdotool key r
picture_check reset "Alt+F then R resets the world window"
xdotool key alt+f
wine_idle "$exe_name"
xdotool key 1
picture_check colour_1 "Alt+F then 1 keeps the world window in colour scheme 1"
# shellcheck disable=SC2046
xdotool $(deep_clicks "$cx" "$cy")
picture_check deep "20 clicks towards i: a deep picture with every cell in place"
for i in "${!menu_sequences[@]}"; do
  menu_input "$i" "$cx" "$cy" 45
  picture_check "menu_$i" "xdotool ${menu_sequences[$i]}"
done

xdotool key alt+h
wine_idle "$exe_name"
xdotool key i
timeout 30 wine "$probe" box info 2>&1 | tr -d '\r' >"$tmp/box.txt"
box_rc=${PIPESTATUS[0]}
sed 's/^/    /' "$tmp/box.txt"
if [ "$box_rc" = 0 ]; then
  pass "Alt+H then I opens the Info box, owned by the window"
else
  fail "the Info box (see above)"
fi
if xdotool search --name '^Erkl' >/dev/null 2>&1; then
  pass "the Info box is on the screen"
else
  fail "no X window of the Info box"
fi
xdotool key Return
timeout 30 wine "$probe" gone 2>&1 | tr -d '\r' >"$tmp/gone.txt"
gone_rc=${PIPESTATUS[0]}
sed 's/^/    /' "$tmp/gone.txt"
if [ "$gone_rc" = 0 ]; then pass "Return closes the Info box"; else fail "Return: the box stays"; fi
black_by=$(($(date +%s) + 10))
while :; do
  shot "$tmp/after_box.png" "$cx" "$cy" "$cw" "$ch"
  [ "$(brightest "$tmp/after_box.png")" = 0 ] && break
  [ "$(date +%s)" -ge "$black_by" ] && break
  sleep 0.2
done
if [ "$(brightest "$tmp/after_box.png")" = 0 ]; then
  pass "after the Info box the client area is black"
else
  fail "after the Info box the client area is not black"
fi

# --- Message boxes: where they open, Space, the box's system menu, Alt+F4 ---------------------

log "the About box: centred on the screen, Space on its release, its system menu, Alt+F4"
# open_about: Alt+H, A; 0 once the box is open (the probe checks caption, text and owner), with
# the pointer on it, where keys go.
open_about() {
  xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2))
  xdotool key alt+h
  wine_idle "$exe_name"
  xdotool key a
  timeout 30 wine "$probe" box about >/dev/null 2>&1 || return 1
  local bx by bw
  read -r bx by bw _ < <(box_geometry) || return 1
  xdotool mousemove $((bx + bw / 2)) $((by + 10))
  wine_idle "$exe_name"
}
box_geometry() {
  local w
  w=$(xdotool search --onlyvisible --name '^About$' 2>/dev/null | head -1)
  [ -n "$w" ] || return 1
  xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
box_is_open() { timeout 30 wine "$probe" box about >/dev/null 2>&1; }
box_closes() { timeout 30 wine "$probe" gone >/dev/null 2>&1; }

if open_about && read -r bx by bw bh < <(box_geometry); then
  # Wine's frame is its own X window's: the whole box, centred on the 1024 x 768 screen.
  if [ $((bx - (1024 - bw) / 2)) -ge -1 ] && [ $((bx - (1024 - bw) / 2)) -le 1 ] &&
    [ $((by - (768 - bh) / 2)) -ge -1 ] && [ $((by - (768 - bh) / 2)) -le 1 ]; then
    pass "the About box is centred on the screen ($bw x $bh at $bx, $by)"
  else
    fail "the About box is not centred on the screen: $bw x $bh at $bx, $by"
  fi
  # Held past the server's repeat delay: the button clicks only when the key comes up.
  xdotool keydown space sleep 1
  wine_idle "$exe_name"
  if box_is_open; then pass "a held Space leaves the box open"; else fail "a held Space closed the box"; fi
  xdotool keyup space
  if box_closes; then pass "Space's release closes the box"; else fail "Space's release left the box open"; fi
else
  fail "Alt+H then A opened no About box"
fi

# Alt alone enters the box's system menu: Return there opens it and is not the box's OK; Escape
# leaves it one level at a time, and then Return is the box's again.
if open_about; then
  xdotool key alt
  wine_idle "$exe_name"
  xdotool key Return
  wine_idle "$exe_name"
  if box_is_open; then pass "Alt, Return: the box's system menu takes the Return"; else fail "Alt, Return closed the box"; fi
  xdotool key --delay 150 Escape Escape Return
  if box_closes; then
    pass "Escape, Escape leave the box's system menu and Return closes the box"
  else
    fail "the box stayed open after Escape, Escape, Return"
    xdotool key Escape Escape Escape
  fi
else
  fail "the About box did not open again"
fi
for keys in "alt Return c" "alt+space c" "alt+F4"; do
  if open_about; then
    # shellcheck disable=SC2086
    xdotool key --delay 150 $keys
    if box_closes; then pass "$keys closes the box"; else fail "$keys left the box open"; fi
  else
    fail "the About box did not open for $keys"
  fi
done

read -r _ close_x close_y < <(timeout 30 wine "$probe" window 2>/dev/null | tr -d '\r' | grep '^close ') || true
if [ -n "${close_y:-}" ]; then
  xdotool mousemove "$close_x" "$close_y" click 1
  wait_exit "$app_pid" 15
  app_pid=
  if [ "$exit_code" = 0 ]; then
    pass "the close box ends the program with exit code 0"
  else
    fail "close box: exit code $exit_code"
  fi
else
  fail "no close box found"
fi

# --- The window's system menu and Alt+F4 end the program with 0 ---------------------------------

for keys in "alt+F4" "alt+space c"; do
  log "a run ended with $keys"
  start_exe
  find_x_window 30 >/dev/null || fail "$keys: no window within 30 s"
  timeout 30 wine "$probe" window >/dev/null 2>&1 || fail "$keys: the window as Windows reports it"
  xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2))
  wine_idle "$exe_name"
  # shellcheck disable=SC2086
  xdotool key --delay 150 $keys
  wait_exit "$app_pid" 15
  [ "$exit_code" = running ] && kill "$app_pid" 2>/dev/null
  app_pid=
  if [ "$exit_code" = 0 ]; then
    pass "$keys ends the program with exit code 0"
  else
    fail "$keys: exit code $exit_code"
  fi
done

log "$passed passed, $failed failed"
[ "$failed" = 0 ]
