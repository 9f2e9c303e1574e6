#!/usr/bin/env bash
# The checker as a user installs it, run in a fresh Debian tree by script/test-release --packages,
# in the folder that holds fraktale-check_*.deb and fraktale_*.deb and nothing of the source tree:
# apt brings what the checker needs, and the installed command checks the installed viewer.
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

echo "installed_check: apt-get install ./fraktale-check_*.deb ./fraktale_*.deb"
if apt-get update >apt-update.log 2>&1 &&
   apt-get install -y --no-install-recommends ./fraktale-check_*.deb ./fraktale_*.deb \
     >apt-install.log 2>&1; then
  pass "apt-get installs both packages and what they depend on (no recommends)"
else
  # tail takes -n N before several files, not -N.
  fail "apt-get install: $(tail -n 5 apt-update.log apt-install.log)"
fi
checker=$(command -v fraktale-check)
[ "$checker" = /usr/bin/fraktale-check ] && pass "fraktale-check is on the PATH, in /usr/bin" ||
  fail "fraktale-check on the PATH: '$checker'"
# What the checker runs came with the packages, not with the tree this runs in.
for command in Xvfb xdotool; do
  command -v "$command" >/dev/null && pass "$command was installed with the checker" ||
    fail "$command is missing after the install"
done

# This tree is a chroot, and a chrooted process may make no user namespace: bwrap cannot sandbox
# here. The checker must say so and refuse; the rest of the check then runs unconfined, as a
# teacher would choose with --no-sandbox.
echo "installed_check: fraktale-check /usr/bin/fraktale --only key_3 --walks 0, with its sandbox"
fraktale-check /usr/bin/fraktale --only key_3 --walks 0 --out report-sandboxed >sandboxed.log 2>&1
rc=$?
unconfined=()
if [ "$rc" = 0 ]; then
  pass "the sandbox works here, and the installed viewer matches in it"
elif [ "$rc" = 2 ] && grep -q "cannot sandbox the program" sandboxed.log &&
     [ ! -e report-sandboxed/report.md ]; then
  pass "where it cannot sandbox, the checker says so and runs nothing (exit code 2)"
  unconfined=(--no-sandbox)
else
  fail "with its sandbox: exit code $rc"
  sed 's/^/    /' sandboxed.log
fi

echo "installed_check: fraktale-check /usr/bin/fraktale --only key_3,clicks,figure_1 --walks 0 ${unconfined[*]}"
fraktale-check /usr/bin/fraktale --only key_3,clicks,figure_1 --walks 0 --out report \
  "${unconfined[@]}" >check.log 2>&1
rc=$?
sed 's/^/    /' check.log
[ "$rc" = 0 ] && pass "the installed viewer matches: exit code 0" || fail "exit code $rc, not 0"
if [ ${#unconfined[@]} -gt 0 ]; then
  grep -q "Run without a sandbox" report/report.md 2>/dev/null &&
    pass "report.md says the program ran without a sandbox" ||
    fail "report.md does not say that the program ran without a sandbox"
fi
for name in first_frame speed key_3 clicks figure_1; do
  row=$(grep -F "| $name |" report/report.md 2>/dev/null)
  [[ "$row" == *"| **matches** |"* ]] && pass "report.md: $name matches" ||
    fail "report.md: $name: '$row'"
done
# A PNG begins with these 8 bytes (minbase has no file(1)).
for name in key_3 clicks figure_1; do
  for kind in expected program difference; do
    png=report/$name-$kind.png
    signature=$(od -An -tx1 -N8 "$png" 2>/dev/null | tr -d ' \n')
    [ "$signature" = 89504e470d0a1a0a ] && pass "$png is a PNG" || fail "$png: '$signature'"
  done
done
# Black pictures on both sides would match too: the default picture of '3' is not black, and
# compresses to some 5 kB, a black one of its size to a few hundred bytes.
for kind in expected program; do
  size=$(stat -c %s "report/key_3-$kind.png" 2>/dev/null || echo 0)
  [ "$size" -gt 1500 ] && pass "key_3-$kind.png holds a picture ($size bytes)" ||
    fail "key_3-$kind.png has $size bytes: not the default picture"
done

echo "installed_check: fraktale-check /bin/true (a program that opens no window)"
fraktale-check /bin/true --walks 0 --only key_3 --out report-true "${unconfined[@]}" >true.log 2>&1
rc=$?
[ "$rc" = 2 ] && pass "a program that opens no window: exit code 2" ||
  { fail "a program that opens no window: exit code $rc, not 2"; sed 's/^/    /' true.log; }

echo "installed_check: $passed passed, $failed failed"
[ "$failed" = 0 ]
