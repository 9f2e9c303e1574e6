#!/usr/bin/env bash
# The checker's reports for a person and for a grading system: report.json against its schema and
# against report.md, the Gradescope adapter's results.json against Gradescope's format, and
# report.html in a real browser (headless Chromium), whose screenshot must show a differing
# check's three pictures side by side, pixel for pixel. Five short runs: this program, the
# variant with the wrong zoom factor, a program that exits at once under a name full of HTML's
# special characters, and one whose boxes' texts are markup, terminal escapes and too long, on
# X and under Wine.
#
#   test_report.sh BUILD_DIR WINDOWS_BUILD_DIR
#
# BUILD_DIR holds fraktale, tools/check/fraktale_check and tests/check/fraktale_fault_zoom_factor
# and fraktale_fault_box_markup; WINDOWS_BUILD_DIR tests/wine/fraktale_box_markup.exe and
# tools/check/box_text.exe.
# Exit code 0 only if every check passed.
set -uo pipefail

build=$(realpath "$1")
windows_build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
checker="$build/tools/check/fraktale_check"
# Debian's Python, whose jsonschema script/bootstrap installs, even where another python3 is first
# on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
check=("$python" "$here/check_report.py")
adapter="$root/tools/check/adapters/gradescope.py"
schema="$root/docs/check-report.schema.json"
gradescope_schema="$here/gradescope-results.schema.json"
version=$(sed -n 's/^project(fraktale VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-report-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }
# holds TEXT COMMAND...: passes when the command succeeds, showing its reasons when it does not.
holds() {
  local text=$1 out
  shift
  if out=$("$@" 2>&1); then
    pass "$text"
    [ -n "$out" ] && echo "$out"
  else
    fail "$text"
    echo "$out" | head -20
  fi
}
# refused TEXT COMMAND...: passes when the command fails (a fault that must be caught).
refused() {
  local text=$1
  shift
  if "$@" >/dev/null 2>&1; then fail "$text"; else pass "$text"; fi
}

# run NAME PROGRAM EXIT_CODE CHECKER_ARGS...: the checker's report of PROGRAM in $tmp/NAME.
run() {
  local name=$1 program=$2 code=$3 rc
  shift 3
  timeout 600 "$checker" "$program" --out "$tmp/$name" "$@" >"$tmp/$name.log" 2>&1
  rc=$?
  if [ "$rc" = "$code" ] && [ -s "$tmp/$name/report.json" ] && [ -s "$tmp/$name/report.html" ]; then
    pass "$name: exit code $rc, report.json and report.html written"
  else
    fail "$name: exit code $rc (expected $code), report.json or report.html missing"
    tail -20 "$tmp/$name.log" | sed 's/^/    /'
  fi
  holds "$name: report.json is valid against docs/check-report.schema.json" \
    "${check[@]}" validate "$schema" "$tmp/$name/report.json"
  holds "$name: report.json says what report.md says, with the exit code, the project version $version and the pictures in the folder" \
    "${check[@]}" agree "$tmp/$name" "$rc" "$version" "$program"
  "$python" "$adapter" "$tmp/$name/report.json" --out "$tmp/$name/results.json"
  holds "$name: the Gradescope adapter's results.json is valid against Gradescope's format" \
    "${check[@]}" validate "$gradescope_schema" "$tmp/$name/results.json"
  holds "$name: the adapter gives one test per behaviour, worth its weight when none of its checks costs it, each differing check charged once" \
    "${check[@]}" gradescope "$tmp/$name/results.json" "$tmp/$name" 1
  holds "$name: report.html needs nothing outside its folder, lists every check, differing ones first, and shows the name as text" \
    "${check[@]}" html "$tmp/$name"
}

echo "test_report: the checker's report.json, report.html and the Gradescope adapter"

# A matching run with a sequence and a walk, so that their steps are compared with report.md's.
run fraktale "$build/fraktale" 0 --only key_3,seq_resize_after_zoom,walk_1 --walks 1
# A differing run: clicks and the sequence differ, key_3 matches.
zoom="$build/tests/check/fraktale_fault_zoom_factor"
run fault_zoom_factor "$zoom" 1 --only key_3,clicks,seq_resize_after_zoom --walks 0
if grep -q '"verdict": "differs"' "$tmp/fault_zoom_factor/report.json"; then
  pass "fault_zoom_factor: report.json has differing checks"
else
  fail "fault_zoom_factor: report.json has no differing check"
fi
# A program that cannot be run, under a name that is markup if it is not escaped.
odd="$tmp/odd <b>&amp; \"it's\" <i>.sh"
cp "$here/exits_at_once.sh" "$odd"
run not_run "$odd" 2 --only key_3 --walks 0
if grep -q 'the program ended (exit code 3)' "$tmp/not_run/report.json"; then
  pass "not_run: report.json says how the program ended"
else
  fail "not_run: report.json does not say \"the program ended (exit code 3)\""
fi

# Boxes whose texts are hostile (markup, terminal escapes, some 700 characters): the Info box's
# text and the About box's caption, on X (where only the caption is read back) and under Wine
# (where the Windows helper reads the text too). Each differs and is quoted as text: cut to a
# length, each escape shown as '?', escaped in report.html, no escape in any report or on the
# terminal.
run box_markup "$build/tests/check/fraktale_fault_box_markup" 1 --only info_box,about_box --walks 0
run box_markup_exe "$windows_build/tests/wine/fraktale_box_markup.exe" 1 --only info_box,about_box \
  --walks 0 --box-reader "$windows_build/tools/check/box_text.exe"
# RUN|CHECKS: each check NAME:the start of its message:the limit of what it quotes.
while IFS='|' read -r -u 3 name checks; do
  holds "$name: the program's box texts are quoted cut short, their escapes shown as '?'" \
    "$python" - "$tmp/$name/report.json" "$checks" <<'EOF'
import json, sys
results = {c['name']: c for c in json.load(open(sys.argv[1]))['results']}
faults = []
for entry in sys.argv[2].split(','):
    name, what, limit = entry.split(':')
    what, limit = f'the box\'s {what} is "', int(limit)
    check = results.get(name, {'verdict': 'missing', 'message': ''})
    if check['verdict'] != 'differs' or not check['message'].startswith(what):
        faults.append(f"{name}: {check['verdict']}, not quoted: {check['message'][:100]!r}")
        continue
    quoted = check['message'][len(what):].split('", expected "')[0]
    if not quoted.endswith('...') or len(quoted.encode()) > limit + 3:
        faults.append(f"{name}: {len(quoted.encode())} bytes quoted, not cut to {limit}: {quoted[-40:]!r}")
    if '?[2J?[31m' not in quoted or any(ord(c) < 0x20 for c in check['message']):
        faults.append(f"{name}: its escapes are not shown as '?': {quoted[:100]!r}")
if faults:
    sys.exit('\n'.join(faults))
EOF
  # What each quotes of the markup, as report.html must show it.
  if grep -qF '&lt;b&gt;About&lt;/b&gt;' "$tmp/$name/report.html" &&
     { [ "$name" = box_markup ] ||
       grep -F '&lt;script&gt;alert(1)&lt;/script&gt;' "$tmp/$name/report.html" >/dev/null; } &&
     ! grep -qE '<script|<img src=x|<b>About|<i>long' "$tmp/$name/report.html"; then
    pass "$name: report.html shows the boxes' markup as text"
  else
    fail "$name: report.html does not escape the boxes' markup"
  fi
  escaped=$(grep -lF "$(printf '\033')" "$tmp/$name.log" "$tmp/$name"/report.*)
  if [ -z "$escaped" ]; then
    pass "$name: no terminal escape of the program's in the reports or the checker's output"
  else
    fail "$name: the program's escapes reach $escaped"
  fi
done 3<<EOF
box_markup|about_box:caption:120
box_markup_exe|info_box:text:300,about_box:caption:120
EOF

# The schemas catch what a faulty writer would write, so the validations above can fail.
holds "report.json: the schema refuses each of a set of writer faults (a field missing, a wrong type, a verdict of its own, passed or cause against the verdict, ...)" \
  "${check[@]}" broken "$schema" "$tmp/fault_zoom_factor/report.json"
holds "results.json: the Gradescope schema refuses a status, a field, a score and a visibility of its own" \
  "${check[@]}" broken "$gradescope_schema" "$tmp/fault_zoom_factor/results.json"
# More points per check scale the scores; a file that is no report is refused with exit code 2.
"$python" "$adapter" "$tmp/fault_zoom_factor/report.json" --points 2 --out "$tmp/points2.json"
holds "the adapter with --points 2: twice each behaviour's weight" \
  "${check[@]}" gradescope "$tmp/points2.json" "$tmp/fault_zoom_factor" 2
"$python" "$adapter" "$tmp/fault_zoom_factor/results.json" >/dev/null 2>"$tmp/adapter.err"
rc=$?
if [ "$rc" = 2 ] && grep -q "no fraktale-check-report/1 report" "$tmp/adapter.err"; then
  pass "the adapter refuses a file that is no report, with exit code 2 and a message"
else
  fail "the adapter took a file that is no report (exit code $rc)"
fi

# screenshot HTML PNG: report.html as headless Chromium shows it at 1100 x 2200.
screenshot() {
  rm -f "$2"
  timeout -k 5 180 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --force-device-scale-factor=1 --force-color-profile=srgb --user-data-dir="$tmp/chromium" \
    --screenshot="$2" --window-size=1100,2200 "file://$1" >"$tmp/chromium.log" 2>&1
  [ -s "$2" ] || { echo "    no screenshot:"; tail -5 "$tmp/chromium.log" | sed 's/^/    /'; }
}
screenshot "$tmp/fault_zoom_factor/report.html" "$tmp/shot.png"
holds "report.html in Chromium: the differing checks' expected, program and difference pictures show side by side, pixel for pixel" \
  "${check[@]}" pictures "$tmp/shot.png" "$tmp/fault_zoom_factor" clicks seq_resize_after_zoom
# The same page away from its pictures: they do not load, and the look for them must fail.
mkdir "$tmp/away"
cp "$tmp/fault_zoom_factor/report.html" "$tmp/away/"
screenshot "$tmp/away/report.html" "$tmp/away-shot.png"
if [ -s "$tmp/away-shot.png" ]; then
  refused "report.html without its pictures: the screenshot shows none of them" \
    "${check[@]}" pictures "$tmp/away-shot.png" "$tmp/fault_zoom_factor" clicks
else
  fail "report.html without its pictures: no screenshot"
fi

echo "test_report: $passed passed, $failed failed"
[ "$failed" = 0 ]
