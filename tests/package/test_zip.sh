#!/usr/bin/env bash
# The Windows package: cpack -G ZIP in the cross-build, and what the .zip holds.
#
#   test_zip.sh BUILD_WINDOWS_DIR
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
top="fraktale-$version-windows-x86_64"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-zip.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

echo "test_zip: cpack -G ZIP in $build"
rm -f "$build/$top.zip"
(cd "$build" && timeout 300 cpack -G ZIP >"$tmp/cpack.log" 2>&1) || fail "cpack: $(tail -3 "$tmp/cpack.log")"
if [ ! -f "$build/$top.zip" ]; then
  fail "no $top.zip"
else
  pass "$top.zip, named with the project's version"
  cmake -E tar tf "$build/$top.zip" | sort >"$tmp/list.txt"
  printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/fraktale.exe" >"$tmp/expected.txt"
  if diff "$tmp/expected.txt" "$tmp/list.txt" >"$tmp/diff.txt"; then
    pass "it holds fraktale.exe, README.md and LICENSE in one folder, nothing else"
  else
    fail "its contents:"; sed 's/^/    /' "$tmp/diff.txt"
  fi
  (cd "$tmp" && cmake -E tar xf "$build/$top.zip")
  for pair in "fraktale.exe:$build/fraktale.exe" "README.md:README.md" "LICENSE:LICENSE"; do
    if cmp -s "$tmp/$top/${pair%%:*}" "${pair#*:}"; then
      pass "${pair%%:*} is the build's, byte for byte"
    else
      fail "${pair%%:*} differs from ${pair#*:}"
    fi
  done
fi
echo "test_zip: $passed passed, $failed failed"
[ "$failed" = 0 ]
