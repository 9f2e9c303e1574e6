#!/usr/bin/env bash
# The program as a user gets it: installed into a temporary root as a desktop expects it, the
# installed program started under a private X server, and the Debian package built and read.
#
#   test_package.sh BUILD_DIR
#
# BUILD_DIR is a configured and built Linux build tree. Exit code 0 only if every check passed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
sizes="16 32 48 64 128 256"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-package.XXXXXX")
root="$tmp/root"
xvfb_pid=
app_pid=
passed=0
failed=0

log() { echo "test_package: $*"; }
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }
# check DESCRIPTION COMMAND...: passes if the command succeeds; shows its output if it fails.
check() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then pass "$what"; else fail "$what"; echo "$out" | sed 's/^/    /'; fi
}

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Every file the package and the install put down, and nothing else.
expected_files() {
  echo usr/bin/fraktale
  echo usr/share/applications/fraktale.desktop
  echo usr/share/doc/fraktale/changelog.gz
  echo usr/share/doc/fraktale/copyright
  for s in $sizes; do echo "usr/share/icons/hicolor/${s}x${s}/apps/fraktale.png"; done
  echo usr/share/icons/hicolor/scalable/apps/fraktale.svg
  echo usr/share/man/man1/fraktale.1.gz
  echo usr/share/metainfo/org.example.fraktale.metainfo.xml
}

# depends_cover BINARY DEPENDS WHAT: every library BINARY links (not those its libraries load)
# belongs to a package that DEPENDS names.
depends_cover() {
  local lib owner missing=0 dynamic
  dynamic=$(readelf -d "$1")
  for lib in $(ldd "$1" | awk '$2 == "=>" { print $3 }'); do
    owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "${lib#/usr}" 2>/dev/null ||
      dpkg -S "$(realpath "$lib")" 2>/dev/null) || owner=
    owner=${owner%%:*}
    [ -z "$owner" ] && continue  # loaded by another library from outside any package
    grep -qF "[$(basename "$lib")]" <<<"$dynamic" || continue
    if ! grep -qxF "$owner" <<<"$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$2")"; then
      fail "$3 needs $(basename "$lib") from $owner, which Depends does not name"
      missing=1
    fi
  done
  [ "$missing" = 0 ] && pass "Depends names the package of every library $3 links"
}

# --- Installed into a temporary root ------------------------------------------------------------

log "cmake --install $build --component viewer with DESTDIR=$root and prefix /usr"
if ! DESTDIR="$root" cmake --install "$build" --component viewer --prefix /usr \
    >"$tmp/install.log" 2>&1; then
  fail "cmake --install: $(tail -3 "$tmp/install.log")"
fi
(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$tmp/installed.txt"
expected_files | sort >"$tmp/expected.txt"
check "exactly the expected files are installed, where the desktop looks for them" \
  diff "$tmp/expected.txt" "$tmp/installed.txt"
check "the installed program is executable" test -x "$root/usr/bin/fraktale"

desktop="$root/usr/share/applications/fraktale.desktop"
check "desktop-file-validate accepts the desktop entry (no error, no warning)" \
  bash -c "out=\$(desktop-file-validate '$desktop' 2>&1); rc=\$?; echo \"\$out\";
           [ \$rc = 0 ] && ! grep -qE ': (error|warning):' <<<\"\$out\""
entry() { sed -n "s/^$1=//p" "$desktop" | head -1; }
[ -x "$root/usr/bin/$(entry Exec)" ] && pass "Exec=$(entry Exec) is the installed program" ||
  fail "Exec=$(entry Exec) is not in /usr/bin"
[ -n "$(entry 'Comment\[de\]')" ] && [ -n "$(entry Comment)" ] &&
  pass "a German and an English Comment" || fail "a Comment is missing"
[ "$(entry Categories)" = "Education;Science;Math;Graphics;" ] && pass "Categories $(entry Categories)" ||
  fail "Categories '$(entry Categories)'"
icon=$(entry Icon)
for s in $sizes; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/$icon.png"
  got=$(identify -format '%wx%h %[channels]' "$png" 2>/dev/null)
  [[ "$got" == "${s}x${s} srgba"* ]] && pass "Icon=$icon in hicolor at $s x $s, with alpha" ||
    fail "hicolor ${s}x${s}: '$got'"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "the scalable icon is the repository's drawing" cmp "$svg" data/fraktale.svg
# The PNGs are renderings of that drawing, not pictures of their own.
rsvg-convert --width=48 --height=48 --output="$tmp/from-svg-48.png" "$svg"
n=$(compare -metric AE "$tmp/from-svg-48.png" \
  "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" null: 2>&1)
[ "$n" = 0 ] && pass "the 48 x 48 PNG is the SVG rendered at 48 pixels" ||
  fail "the 48 x 48 PNG differs from the SVG rendered at 48 pixels in '$n' pixels"

metainfo="$root/usr/share/metainfo/org.example.fraktale.metainfo.xml"
check "appstreamcli accepts the metainfo file" appstreamcli validate --no-net "$metainfo"
check "appstreamcli accepts the installed tree (desktop entry and metainfo together)" \
  appstreamcli validate-tree --no-net "$root"
check "the metainfo launches fraktale.desktop" \
  grep -q '<launchable type="desktop-id">fraktale.desktop</launchable>' "$metainfo"
check "the metainfo has a screenshot with a caption" \
  bash -c "[[ \$(grep -A2 '<screenshot' '$metainfo') == *'<caption>'* ]]"
for picture in $(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo"); do
  check "the screenshot $picture is one of the program's pictures in docs/" test -f "docs/$picture"
done
check "the metainfo names the MIT licence" grep -q '<project_license>MIT</project_license>' "$metainfo"
check "LICENSE is the MIT licence" grep -q '^MIT License$' LICENSE
check "the package's copyright file names the MIT (Expat) licence" \
  grep -q '^License: Expat$' "$root/usr/share/doc/fraktale/copyright"

manual="$root/usr/share/man/man1/fraktale.1.gz"
LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$manual" >"$tmp/man.txt" 2>"$tmp/man.err"
[ -s "$tmp/man.txt" ] && [ ! -s "$tmp/man.err" ] && pass "man -l shows the manual page, with no warning" ||
  fail "man -l: $(head -3 "$tmp/man.err")"
for section in NAME SYNOPSIS DESCRIPTION KEYS MOUSE MENUS "EXIT STATUS" DIAGNOSTICS; do
  grep -qx "$section" "$tmp/man.txt" || fail "the manual page has no section $section"
done
# Every menu item, as the program labels it (without the mnemonic marks), is in the manual.
flat_man=$(tr -s ' \n' '  ' <"$tmp/man.txt")
missing=0
while IFS= read -r label; do
  label=${label%%,*}            # the part before ", Maus-Klick-Zoom ..."
  label=${label%"${label##*[! ]}"}
  if ! grep -qF -- "$label" <<<"$flat_man"; then
    fail "the manual page does not name the menu item \"$label\""
    missing=1
  fi
done < <(sed -n '/^static const char\* const item_labels/,/};/s/^ *"\(.*\)",$/\1/p' src/app/menu.cpp |
  iconv -f WINDOWS-1252 -t UTF-8 | sed 's/\\xF6/ö/g; s/&//g')
[ "$missing" = 0 ] && pass "the manual page names every menu item"
# Every failure message the program can print is explained under DIAGNOSTICS.
missing=0
while IFS= read -r message; do
  if ! grep -qF -- "$message" <<<"$flat_man"; then
    fail "the manual page does not explain \"$message\""
    missing=1
  fi
done < <(grep -ho 'fprintf(stderr, "fraktale: [^"%\\]*' src/platform/backend_fltk.cpp |
  sed 's/.*"//; s/ *$//'; grep -ho 'fail("[^"]*")' src/platform/backend_fltk.cpp |
  sed 's/fail("\(.*\)")/fraktale: \1/')
[ "$missing" = 0 ] && pass "the manual page explains every failure message of the program"

# --- The installed program on a private X server ------------------------------------------------

log "the installed program under Xvfb"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
# The number is whole once its line ends; the server answers once it is up. Here and below the
# count of polls is a guard against a hang only, generous for a busy machine: each loop ends at
# its event.
display=
for _ in $(seq 600); do
  if [ "$(tail -c 1 "$tmp/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ]; then
    display=$(tr -dc 0-9 <"$tmp/display")
    xwininfo -root -display ":$display" >/dev/null 2>&1 && break
  fi
  display=
  sleep 0.1
done
if [ -z "$display" ]; then
  fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
else
  export DISPLAY=":$display"
  timeout 60 "$root/usr/bin/fraktale" >"$tmp/app.log" 2>&1 &
  app_pid=$!
  win=
  for _ in $(seq 600); do
    win=$(xdotool search --classname '^fraktale$' 2>/dev/null | head -1)
    [ -n "$win" ] && [ -n "$(xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -v 'not found')" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    fail "no window of the installed program: $(head -3 "$tmp/app.log")"
  else
    pass "the installed program opens its window"
    class=$(xprop -id "$win" WM_CLASS | sed -n 's/.* = "\(.*\)", "\(.*\)"$/\2/p')
    [ -n "$class" ] && [ "$class" = "$(entry StartupWMClass)" ] &&
      pass "WM_CLASS class $class matches the desktop entry's StartupWMClass" ||
      fail "WM_CLASS class '$class', StartupWMClass '$(entry StartupWMClass)'"
    # _NET_WM_ICON: width, height, then width x height ARGB values, for each size in turn.
    xprop -len 100000000 -id "$win" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //' |
      tr ',' '\n' | tr -d ' ' >"$tmp/icon.txt"
    offered=$(awk 'BEGIN { at = 1 } NR == at { w = $1 } NR == at + 1 { printf "%s%dx%d", sep, w, $1;
                    sep = " "; at = NR + 1 + w * $1 }' "$tmp/icon.txt")
    expected=$(for s in $sizes; do printf '%sx%s ' "$s" "$s"; done)
    [ "$offered" = "${expected% }" ] && pass "_NET_WM_ICON offers $offered" ||
      fail "_NET_WM_ICON offers '$offered', not '${expected% }'"
    # Each size as the window shows it against the installed icon of that size, pixel for pixel.
    awk -v dir="$tmp" 'BEGIN { at = 1 }
      NR == at { w = $1; next }
      NR == at + 1 { h = $1; file = dir "/wm-" w ".txt"; n = 0; at = NR + 1 + w * h
        printf "# ImageMagick pixel enumeration: %d,%d,255,srgba\n", w, h > file; next }
      { v = $1 + 0; a = int(v / 16777216) % 256; r = int(v / 65536) % 256; g = int(v / 256) % 256
        b = v % 256; printf "%d,%d: (%d,%d,%d,%d)\n", n % w, int(n / w), r, g, b, a > file; n++ }' \
      "$tmp/icon.txt"
    for s in $sizes; do
      convert "txt:$tmp/wm-$s.txt" "$tmp/wm-$s.png" 2>/dev/null
      n=$(compare -metric AE "$tmp/wm-$s.png" \
        "$root/usr/share/icons/hicolor/${s}x${s}/apps/fraktale.png" null: 2>&1)
      [ "$n" = 0 ] && pass "the window's $s x $s icon is the installed $s x $s icon" ||
        fail "the window's $s x $s icon differs from the installed one in '$n' pixels"
    done
    xdotool mousemove --window "$win" 150 150 key Escape
    code=running
    for _ in $(seq 600); do
      kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; code=$?; break; }
      sleep 0.1
    done
    app_pid=
    [ "$code" = 0 ] && pass "Escape ends the installed program with exit code 0" ||
      fail "Escape: exit code $code"
  fi
fi

# --- The Debian package -------------------------------------------------------------------------

log "cpack -G DEB in $build"
rm -f "$build"/fraktale_*.deb "$build"/fraktale-check_*.deb
if ! (cd "$build" && timeout 300 cpack -G DEB >"$tmp/cpack.log" 2>&1); then
  fail "cpack -G DEB: $(tail -5 "$tmp/cpack.log")"
fi
deb=$(ls "$build"/fraktale_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no .deb was made"
else
  log "$(basename "$deb")"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$tmp/deb.txt"
  check "the package holds exactly the installed files" diff "$tmp/expected.txt" "$tmp/deb.txt"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = fraktale ] && [ "$(field Version)" = "$version" ] &&
    pass "Package fraktale, Version $version (the project's)" ||
    fail "Package '$(field Package)', Version '$(field Version)'"
  [ "$(field Section)" = science ] && pass "Section science" || fail "Section '$(field Section)'"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "Maintainer $(field Maintainer)" ||
    fail "Maintainer '$(field Maintainer)'"
  [ "$(field Description | wc -l)" -ge 3 ] && pass "a summary and a long description" ||
    fail "the description is too short"
  log "Depends: $(field Depends)"
  depends_cover "$root/usr/bin/fraktale" "$(field Depends)" "the program"
  timeout 300 lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1
  if grep -qE '^[EW]: ' "$tmp/lintian.txt"; then
    fail "lintian reports errors or warnings:"
    grep -E '^[EW]: ' "$tmp/lintian.txt" | sed 's/^/    /'
  else
    pass "lintian: no error and no warning"
  fi
  # What apt would do on this machine: the dependencies resolve and the package would install.
  if [ "$(id -u)" = 0 ]; then
    timeout 120 apt-get install --simulate --no-install-recommends "$deb" >"$tmp/apt.txt" 2>&1
    grep -q '^Inst fraktale ' "$tmp/apt.txt" && pass "apt-get would install the package" ||
      fail "apt-get --simulate: $(tail -3 "$tmp/apt.txt")"
  fi
fi

# --- The checker's command and package ----------------------------------------------------------

if [ ! -f "$build/tools/check/cmake_install.cmake" ]; then
  log "this build has no checker (tools/check): its package is not tested"
else
  check_root="$tmp/check-root"
  # The Windows helper goes with it when the build names a Windows build's tools/check.
  helper=$(sed -n 's/^FRAKTALE_CHECK_WINDOWS_HELPER:PATH=//p' "$build/CMakeCache.txt")
  expected_check_files() {
    echo usr/bin/fraktale-check
    if [ -n "$helper" ]; then
      echo usr/lib/fraktale-check/box_text.exe
      echo usr/lib/fraktale-check/window_reader.dll
    fi
    echo usr/lib/fraktale-check/rubric.json
    echo usr/share/doc/fraktale-check/changelog.gz
    echo usr/share/doc/fraktale-check/copyright
    echo usr/share/man/man1/fraktale-check.1.gz
  }
  expected_check_files | sort >"$tmp/check-expected.txt"
  log "cmake --install $build --component check with DESTDIR=$check_root${helper:+ (Windows helper from $helper)}"
  if ! DESTDIR="$check_root" cmake --install "$build" --component check --prefix /usr \
      >"$tmp/check-install.log" 2>&1; then
    fail "cmake --install --component check: $(tail -3 "$tmp/check-install.log")"
  fi
  (cd "$check_root" && find . -type f | sed 's|^\./||' | sort) >"$tmp/check-installed.txt"
  check "the checker's install puts exactly its command, manual page, helper and documents" \
    diff "$tmp/check-expected.txt" "$tmp/check-installed.txt"
  installed_checker="$check_root/usr/bin/fraktale-check"
  check "the installed fraktale-check is executable" test -x "$installed_checker"
  check "the installed rubric is the tree's" \
    cmp tools/check/rubric.json "$check_root/usr/lib/fraktale-check/rubric.json"
  if [ -n "$helper" ]; then
    for file in box_text.exe window_reader.dll; do
      check "the installed $file is the Windows build's" \
        cmp "$helper/$file" "$check_root/usr/lib/fraktale-check/$file"
    done
  fi
  help=$("$installed_checker" --help 2>&1)
  rc=$?
  [ "$rc" = 0 ] && [[ "$help" == *"usage: "*PROGRAM* ]] && pass "fraktale-check --help: usage, exit code 0" ||
    fail "fraktale-check --help: exit code $rc: $(head -2 <<<"$help")"
  "$installed_checker" --no-such-option >/dev/null 2>&1
  rc=$?
  [ "$rc" = 2 ] && pass "an unknown option: exit code 2" || fail "an unknown option: exit code $rc"

  check_manual="$check_root/usr/share/man/man1/fraktale-check.1.gz"
  # Wide enough that no option is hyphenated at a line's end.
  LC_ALL=C.UTF-8 MANWIDTH=1000 man --warnings -l "$check_manual" >"$tmp/check-man.txt" \
    2>"$tmp/check-man.err"
  [ -s "$tmp/check-man.txt" ] && [ ! -s "$tmp/check-man.err" ] &&
    pass "man -l shows the checker's manual page, with no warning" ||
    fail "man -l fraktale-check.1.gz: $(head -3 "$tmp/check-man.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT REQUIREMENTS \
      EXAMPLES; do
    grep -qx "$section" "$tmp/check-man.txt" || fail "the checker's manual page has no section $section"
  done
  # Every option the command's usage names has its entry under OPTIONS (a line of its own that
  # begins with it), and the exit codes theirs under EXIT STATUS.
  missing=0
  options=$(grep -oE -- '(^|[ [])--?[a-z][a-z-]*' <<<"$help" | sed 's/^[ [ ]*//' | sort -u)
  [ -n "$options" ] || { fail "no option found in the usage"; missing=1; }
  entries=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$tmp/check-man.txt" | grep -E '^ {7}-')
  for option in $options; do
    if ! grep -qE -- "^ {7}(-[a-z], )?$option( |$)" <<<"$entries"; then
      fail "the checker's manual page does not describe $option"
      missing=1
    fi
  done
  [ "$missing" = 0 ] && pass "the manual page describes every option of the usage: $(echo $options)"
  exit_status=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/s/^ \{1,\}\([0-9]\{1,\}\)  .*/\1/p' "$tmp/check-man.txt" |
    tr '\n' ' ')
  [ "$exit_status" = "0 1 2 " ] && pass "the manual page explains the exit codes 0, 1 and 2" ||
    fail "the manual page's EXIT STATUS names '$exit_status'"

  check_deb=$(ls "$build"/fraktale-check_*.deb 2>/dev/null | head -1)
  if [ -z "$check_deb" ]; then
    fail "cpack made no fraktale-check .deb"
  else
    log "$(basename "$check_deb")"
    dpkg-deb -c "$check_deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
      sort >"$tmp/check-deb.txt"
    check "the checker's package holds exactly its installed files" \
      diff "$tmp/check-expected.txt" "$tmp/check-deb.txt"
    cfield() { dpkg-deb -f "$check_deb" "$1"; }
    [ "$(cfield Package)" = fraktale-check ] && [ "$(cfield Version)" = "$version" ] &&
      pass "Package fraktale-check, Version $version" ||
      fail "Package '$(cfield Package)', Version '$(cfield Version)'"
    [ "$(cfield Description | wc -l)" -ge 3 ] && pass "the checker's package has a summary and a long description" ||
      fail "the checker's description is too short: $(cfield Description)"
    depends=$(cfield Depends)
    log "Depends: $depends"
    log "Recommends: $(cfield Recommends)"
    names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
    # What the checker runs (Xvfb, xdotool, bwrap for the sandbox) and what GLVND's libEGL loads
    # by name at run time.
    for needed in xvfb xdotool bubblewrap libegl1 libegl-mesa0 libgl1-mesa-dri; do
      grep -qxF "$needed" <<<"$names" && pass "Depends names $needed" || fail "Depends lacks $needed"
    done
    mkdir -p "$tmp/check-deb"
    dpkg-deb -x "$check_deb" "$tmp/check-deb"
    depends_cover "$tmp/check-deb/usr/bin/fraktale-check" "$depends" "the checker"
    recommends=$(cfield Recommends)
    if [ -n "$helper" ]; then
      [ "$recommends" = "wine, wine64" ] && pass "with the Windows helper it Recommends $recommends" ||
        fail "with the Windows helper, Recommends '$recommends', not 'wine, wine64'"
    else
      [ -z "$recommends" ] && pass "without the Windows helper it recommends no Wine" ||
        fail "without the Windows helper, Recommends '$recommends'"
    fi
    # Nothing of this tree is named in the packaged command: it runs without it.
    for path in "$PWD" "$build"; do
      n=$(grep -caF "$path" "$tmp/check-deb/usr/bin/fraktale-check")
      [ "$n" = 0 ] && pass "the packaged command names no path in $path" ||
        fail "the packaged command names $path ($n times)"
    done
    timeout 300 lintian --tag-display-limit 0 "$check_deb" >"$tmp/check-lintian.txt" 2>&1
    if grep -qE '^E: ' "$tmp/check-lintian.txt"; then
      fail "lintian reports errors on the checker's package:"
      grep -E '^E: ' "$tmp/check-lintian.txt" | sed 's/^/    /'
    else
      pass "lintian: no error on the checker's package"
    fi
    grep -E '^W: ' "$tmp/check-lintian.txt" | sed 's/^/    lintian warning: /'
    if [ "$(id -u)" = 0 ]; then
      timeout 120 apt-get install --simulate --no-install-recommends "$check_deb" >"$tmp/check-apt.txt" 2>&1
      grep -q '^Inst fraktale-check ' "$tmp/check-apt.txt" && pass "apt-get would install the checker's package" ||
        fail "apt-get --simulate: $(tail -3 "$tmp/check-apt.txt")"
    fi
  fi
fi

log "$passed passed, $failed failed"
[ "$failed" = 0 ]
