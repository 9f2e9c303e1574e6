#!/usr/bin/env bash
# The Windows program's resources: read from the file with icoutils, then as Windows reports them
# under Wine, and its window at 96 and at 144 dots per inch.
#
#   test_resources.sh FRAKTALE_EXE RESOURCES_PROBE_EXE BUILD_DIR
#
# BUILD_DIR is the cross-build: its icons/ hold the PNGs the icon was made from, its manifest the
# text the program must carry. Exit code 0 only if every check passed.
set -uo pipefail

exe=$(realpath "$1")
probe=$(realpath "$2")
build=$(realpath "$3")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
sizes="16 32 48 64 128 256"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-resources.XXXXXX")
xvfb_pid=
app_pid=
passed=0
failed=0

log() { echo "test_resources: $*"; }
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }
# check DESCRIPTION COMMAND...: passes if the command succeeds.
check() { local what=$1; shift; if "$@" >/dev/null 2>&1; then pass "$what"; else fail "$what"; fi; }

# shellcheck source=tests/wine/wine_session.sh
. "$(dirname "$0")/wine_session.sh"
trap end_wine_session EXIT

# Number of pixels in which two pictures differ, alpha included; large if either is missing.
differing() {
  local n
  n=$(timeout 10 compare -metric AE "$1" "$2" null: 2>&1)
  [[ "$n" =~ ^[0-9]+$ ]] && echo "$n" || echo 999999
}

# --- The file, read with icoutils ---------------------------------------------------------------

log "fraktale.exe $version: resources in the file"
wrestool -l "$exe" >"$tmp/list.txt" 2>&1
sed 's/^/    /' "$tmp/list.txt"
groups=$(grep -c -- '--type=14 ' "$tmp/list.txt")
first_group=$(grep -- '--type=14 ' "$tmp/list.txt" | head -1 | sed -n 's/.*--name=\([^ ]*\) .*/\1/p')
if [ "$groups" = 1 ] && [ "$first_group" = 1 ]; then
  pass "one icon group, ID 1: the first, which Explorer and the taskbar show"
else
  fail "icon groups: $groups, the first named '$first_group'"
fi
timeout 10 wrestool -x --type=14 --name=1 -o "$tmp/group.ico" "$exe" 2>/dev/null
icotool -l "$tmp/group.ico" >"$tmp/group.txt" 2>&1
sed 's/^/    /' "$tmp/group.txt"
timeout 30 icotool -x -o "$tmp" "$tmp/group.ico" >/dev/null 2>&1
for s in $sizes; do
  extracted=$(ls "$tmp"/group_*_"${s}x${s}x32.png" 2>/dev/null | head -1)
  if [ -z "$extracted" ]; then
    fail "the icon group has no $s x $s picture in 32 bits"
  elif [ "$(differing "$extracted" "$build/icons/fraktale-$s.png")" = 0 ]; then
    pass "$s x $s in the icon group: the same pixels as the picture rendered from data/fraktale.svg"
  else
    fail "$s x $s in the icon group differs from $build/icons/fraktale-$s.png"
  fi
done

timeout 10 wrestool -x -R --type=16 --name=1 "$exe" 2>/dev/null | strings -el >"$tmp/version.txt"
version_text() { grep -A1 -x "$1" "$tmp/version.txt" | tail -1; }
[ "$(version_text ProductName)" = Fraktale ] && pass "version resource: ProductName Fraktale" ||
  fail "version resource: ProductName '$(version_text ProductName)'"
for key in ProductVersion FileVersion; do
  [ "$(version_text $key)" = "$version" ] && pass "version resource: $key $version, the project's" ||
    fail "version resource: $key '$(version_text $key)', the project's is $version"
done
[ -n "$(version_text FileDescription)" ] && pass "version resource: a FileDescription" ||
  fail "version resource: no FileDescription"

timeout 10 wrestool -x -R --type=24 --name=1 "$exe" >"$tmp/manifest.xml" 2>/dev/null
check "the manifest (type 24, ID 1) is the build's fraktale.manifest, byte for byte" \
  cmp "$tmp/manifest.xml" "$build/fraktale.manifest"
check "the manifest asks for Common Controls 6" \
  grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$tmp/manifest.xml"
check "the manifest declares per-monitor DPI awareness (V2, then V1)" \
  grep -q '>PerMonitorV2, PerMonitor</dpiAwareness>' "$tmp/manifest.xml"
supported=$(grep -c '<supportedOS Id=' "$tmp/manifest.xml")
[ "$supported" = 4 ] && pass "the manifest names Windows 7, 8, 8.1 and 10/11" ||
  fail "the manifest names $supported systems, not 4"

# --- Under Wine ----------------------------------------------------------------------------------

start_wine_session
log "X server $DISPLAY, Wine prefix $WINEPREFIX"

log "the version and the icons as Windows reads them"
mkdir -p "$tmp/probe"
timeout 60 wine "$probe" file "$exe" "$(winepath -w "$tmp/probe" 2>/dev/null)" 2>&1 |
  tr -d '\r' >"$tmp/file.txt"
sed 's/^/    /' "$tmp/file.txt"
field() { sed -n "s/^$1//p" "$tmp/file.txt" | head -1; }
[ "$(field 'file_version ')" = "$version.0" ] && pass "Windows reads the file version $version.0" ||
  fail "Windows reads the file version '$(field 'file_version ')'"
[ "$(field 'ProductName=')" = Fraktale ] && [ "$(field 'ProductVersion=')" = "$version" ] &&
  pass "Windows reads the product Fraktale $version" ||
  fail "Windows reads the product '$(field 'ProductName=')' '$(field 'ProductVersion=')'"
[ "$(field 'icon_groups ')" = 1 ] && pass "ExtractIcon counts one icon in the file" ||
  fail "ExtractIcon counts '$(field 'icon_groups ')' icons"
for s in $sizes; do
  if ! grep -qx "icon $s $s $s" "$tmp/file.txt"; then
    fail "Windows loads no $s x $s icon from the first group"
    continue
  fi
  timeout 10 convert -size "${s}x${s}" -depth 8 "rgba:$tmp/probe/icon-$s.rgba" "$tmp/loaded-$s.png"
  if [ "$(differing "$tmp/loaded-$s.png" "$build/icons/fraktale-$s.png")" = 0 ]; then
    pass "Windows loads the $s x $s icon with the rendered picture's pixels"
  else
    fail "the $s x $s icon Windows loads differs from the rendered picture"
  fi
done

# window_at DPI: starts the program at that setting and checks its window, then ends it with Escape.
window_at() {
  local dpi=$1
  # Wine reads the setting when it starts: stop it, and wait until it has gone, or the program
  # would meet the server that is shutting down. So would the setting itself, right after the
  # program before, which a busy machine has not seen off yet.
  timeout 60 wineserver -w >/dev/null 2>&1
  if ! timeout 120 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >"$tmp/reg-$dpi.txt" 2>&1; then
    fail "at $dpi dpi: wine reg add did not set LogPixels: $(tr -d '\r' <"$tmp/reg-$dpi.txt" | tail -n 2 | tr '\n' ' ')"
  fi
  timeout 30 wineserver -k >/dev/null 2>&1
  timeout 30 wineserver -w >/dev/null 2>&1
  timeout 600 wine "$exe" >"$tmp/exe.out" 2>&1 &
  app_pid=$!
  # The program's X window first: a second Wine process started alongside it may find no display.
  local xw=
  for _ in $(seq 300); do
    xw=$(for w in $(xdotool search --name '^Velkor-Musterl' 2>/dev/null); do
      xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Width: //p'; done | head -1)
    [ -n "$xw" ] && break
    sleep 0.1
  done
  timeout 60 wine "$probe" window 2>&1 | tr -d '\r' >"$tmp/window-$dpi.txt"
  sed 's/^/    /' "$tmp/window-$dpi.txt"
  read -r _ got_dpi < <(grep '^dpi ' "$tmp/window-$dpi.txt") || got_dpi=
  read -r _ cw _ < <(grep '^client ' "$tmp/window-$dpi.txt") || cw=
  [ "$got_dpi" = "$dpi" ] && pass "at $dpi dpi: the window's DPI is $dpi" ||
    fail "at $dpi dpi: the window's DPI is '$got_dpi'"
  # Wine 8 reports every window as per-monitor aware (2) and scales none, manifest or not: the
  # awareness is shown, not judged; what is judged is the size, which a program that scaled
  # itself by the DPI would get wrong.
  [ "$cw" = 300 ] && pass "at $dpi dpi: the client area is 300 physical pixels wide, unscaled" ||
    fail "at $dpi dpi: the client area is '$cw' pixels wide"
  read -r _ fw _ < <(grep '^frame ' "$tmp/window-$dpi.txt") || fw=
  if [ -n "$fw" ] && [ "$xw" = "$fw" ]; then
    pass "at $dpi dpi: the X window is the frame's $fw pixels"
  else
    fail "at $dpi dpi: X window '$xw' pixels wide, frame '$fw'"
    xwininfo -root -tree 2>&1 | grep -v '1x1+' | sed 's/^/    /'
  fi
  local x y
  read -r x y < <(xdotool search --name '^Velkor-Musterl' getwindowgeometry 2>/dev/null |
    sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' | head -1) || true
  xdotool mousemove $((${x:-0} + 150)) $((${y:-0} + 150))
  wine_idle "$(basename "$exe")"
  xdotool key Escape
  local code=running
  for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; code=$?; break; }
    sleep 0.1
  done
  [ "$code" = running ] && kill "$app_pid" 2>/dev/null
  app_pid=
  [ "$code" = 0 ] && pass "at $dpi dpi: Escape ends the program with exit code 0" ||
    fail "at $dpi dpi: Escape: exit code $code"
}

log "the window at 96 dpi (100 %)"
window_at 96
log "the window at 144 dpi (150 %)"
window_at 144

log "$passed passed, $failed failed"
[ "$failed" = 0 ]
