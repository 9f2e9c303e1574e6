# shellcheck shell=bash
# Sourced by the Wine tests: a private X server and a fresh Wine prefix in $tmp, for a script
# that defines log() and keeps the program it starts in $app_pid.

# start_wine_session: the server on a display number it picks itself (-displayfd), then the
# prefix; exports DISPLAY, WINEPREFIX and the rest of Wine's environment. Exits 1 on failure.
start_wine_session() {
  : "${tmp:?start_wine_session: the sourcing script sets tmp}"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display='' started
  for _ in $(seq 600); do
    display=$(tr -dc 0-9 <"$tmp/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    log "Xvfb did not start: $(cat "$tmp/xvfb.log")"
    exit 1
  fi
  export DISPLAY=":$display"
  export WINEPREFIX="$tmp/prefix"
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe="
  export WINEDEBUG=-all
  export LC_ALL=C.UTF-8
  export WINEARCH=win64
  log "X server $DISPLAY, Wine prefix $WINEPREFIX"

  started=$(date +%s)
  if ! timeout 120 wineboot -i >"$tmp/wineboot.log" 2>&1; then
    log "wineboot failed: $(tail -5 "$tmp/wineboot.log")"
    exit 1
  fi
  # Unmanaged windows: keys reach the window under the pointer, and no stall on DestroyWindow.
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  log "Wine prefix ready in $(($(date +%s) - started)) s"
}

# end_wine_session: the trap on EXIT. Ends the program, the prefix's Wine processes and the X
# server, and removes $tmp.
end_wine_session() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  if [ -d "$tmp/prefix" ]; then
    WINEPREFIX="$tmp/prefix" timeout 10 wineserver -k >/dev/null 2>&1
  fi
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}

# wait_idle SECONDS PID...: until every process's main thread is asleep and none of them has used
# CPU time over five polls in a row: they have served what they were sent. Returns 1 after
# SECONDS, a guard against a hang only; a busy machine makes the wait longer, not the test fail.
wait_idle() {
  local deadline=$(($(date +%s) + $1)) quiet=0 last='' now p
  shift
  while [ "$(date +%s)" -lt "$deadline" ]; do
    now=
    for p in "$@"; do
      now+="$(awk '{ sub(/^.*\) /, ""); print $1, $12 + $13 }' "/proc/$p/stat" 2>/dev/null) "
    done
    if [ "$now" = "$last" ] && ! [[ $now =~ [RD] ]]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 5 ] && return 0
    else
      quiet=0
    fi
    last=$now
    sleep 0.05
  done
  return 1
}

# The processes a Windows program's answer to input passes through: its own (named after its
# file) and wineserver, both of this prefix only, and the X server.
wine_pids() {
  local p
  for p in $(pgrep -x "$1") $(pgrep -x 'wineserver(64)?'); do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null && echo "$p"
  done
  echo "$xvfb_pid"
}

# wine_idle NAME: the Windows program of that file name has served its input (60 s guard).
wine_idle() {
  # shellcheck disable=SC2046
  wait_idle 60 $(wine_pids "$1") || log "$1 still busy after 60 s"
}
