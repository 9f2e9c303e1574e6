# Sourced by the Wine tests: a private X server and a fresh Wine prefix in $tmp, for a script
# that defines log() and keeps the program it starts in $app_pid.

# start_wine_session: the server on a display number it picks itself (-displayfd), then the
# prefix; exports DISPLAY, WINEPREFIX and the rest of Wine's environment. Exits 1 on failure.
start_wine_session() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display= started
  for _ in $(seq 100); do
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
