#!/usr/bin/env bash
# The checker's package as a user gets it: built with the Windows helper, the installed command
# finding that helper by itself under Wine, and, in a fresh tree of the Debian release the
# packages were built on (12 or 13, from /etc/os-release) with neither this repository nor its
# build in it, installed with apt and checking the installed viewer. The .debs depend on this
# release's libraries, so they are tested on it alone.
#
#   test_check_package.sh BUILD_DIR WINDOWS_BUILD_DIR
#
# BUILD_DIR is a built Linux tree with the checker; WINDOWS_BUILD_DIR a built Windows tree
# (fraktale.exe, tools/check/box_text.exe and window_reader.dll). Needs root for the fresh
# tree (script/test-release). Exit code 0 only if every check passed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

build=$(realpath "$1")
windows=$(realpath "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-check-package.XXXXXX")
passed=0
failed=0
log() { echo "test_check_package: $*"; }
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

# The helper is named in the build's cache for this test only; the build keeps what it had.
before=$(sed -n 's/^FRAKTALE_CHECK_WINDOWS_HELPER:PATH=//p' "$build/CMakeCache.txt")
cleanup() {
  cmake -S . -B "$build" -DFRAKTALE_CHECK_WINDOWS_HELPER="$before" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

log "the build with the Windows helper of $windows/tools/check"
if ! cmake -S . -B "$build" -DFRAKTALE_CHECK_WINDOWS_HELPER="$windows/tools/check" \
    >"$tmp/configure.log" 2>&1 ||
   grep -q 'without its Windows helper' "$tmp/configure.log"; then
  fail "configure: $(tail -5 "$tmp/configure.log")"
fi

# The packages' own test, now with the helper: its files, the .deb's Recommends, lintian.
rc=0
timeout 1200 tests/package/test_package.sh "$build" >"$tmp/package.log" 2>&1 || rc=$?
if [ "$rc" = 0 ]; then
  pass "test_package.sh with the Windows helper ($(tail -1 "$tmp/package.log" | sed 's/^test_package: //'))"
else
  [ "$rc" = 124 ] && why="did not end within 1200 s" || why="exit code $rc"
  fail "test_package.sh with the Windows helper: $why"
  grep -E 'FAIL|^ {4}' "$tmp/package.log" | sed 's/^/    /'
  echo "    its last lines:"
  tail -n 10 "$tmp/package.log" | sed 's/^/      /'
fi

# Installed, the command finds its helper beside itself: under Wine the class icon is read
# inside the program's process, which needs it (without one the icon is not compared at all).
root="$tmp/root"
DESTDIR="$root" cmake --install "$build" --component check --prefix /usr >"$tmp/install.log" 2>&1 ||
  fail "cmake --install --component check: $(tail -3 "$tmp/install.log")"
log "the installed command on fraktale.exe under Wine, no --box-reader"
timeout 900 "$root/usr/bin/fraktale-check" "$windows/fraktale.exe" --only window_icon,info_box \
  --walks 0 --out "$tmp/wine-report" >"$tmp/wine.log" 2>&1
rc=$?
grep -qxF "fraktale_check: Windows helper $root/usr/lib/fraktale-check/box_text.exe" "$tmp/wine.log" &&
  pass "the installed command takes the Windows helper installed beside it" ||
  fail "the installed command's helper: $(grep 'Windows helper' "$tmp/wine.log")"
row=$(grep -F '| window_icon |' "$tmp/wine-report/report.md" 2>/dev/null)
[[ "$row" == *"**matches**"*"icon 43 of Shell32.dll"* ]] &&
  pass "window_icon: the class icon read through the helper matches" ||
  fail "window_icon: '$row'"
[ "$rc" = 0 ] && pass "fraktale.exe matches: exit code 0" ||
  { fail "fraktale.exe: exit code $rc"; sed 's/^/    /' "$tmp/wine.log"; }

# A fresh tree of this release: the two packages, apt, the installed command on the installed
# viewer.
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$codename" in
  bookworm) release_name="Debian 12" ;;
  trixie) release_name="Debian 13" ;;
  *) release_name= ;;
esac
mkdir -p "$tmp/debs"
rm -f "$build"/fraktale_*.deb "$build"/fraktale-check_*.deb
if [ -z "$release_name" ]; then
  fail "the packages are tested in a fresh tree of Debian 12 or 13 only; this machine is" \
    "'${codename:-unknown}' (/etc/os-release)"
elif (cd "$build" && timeout 300 cpack -G DEB >"$tmp/cpack.log" 2>&1); then
  cp "$build"/fraktale_*.deb "$build"/fraktale-check_*.deb "$tmp/debs/"
  log "script/test-release --packages in a fresh $codename tree: $(cd "$tmp/debs" && echo *.deb)"
  if timeout 2400 script/test-release --packages "$tmp/debs" tests/package/installed_check.sh \
      "$codename" >"$tmp/release.log" 2>&1; then
    sed 's/^/    /' "$tmp/release.log"
    pass "in a fresh $release_name tree, apt installs the checker and it checks the installed viewer"
  else
    sed 's/^/    /' "$tmp/release.log"
    fail "in a fresh $release_name tree: $(grep -E 'FAIL|FAILED|failed' "$tmp/release.log" | head -n 3 | tr -s ' ' | tr '\n' ';')"
  fi
else
  fail "cpack -G DEB: $(tail -5 "$tmp/cpack.log")"
fi

log "$passed passed, $failed failed"
[ "$failed" = 0 ]
