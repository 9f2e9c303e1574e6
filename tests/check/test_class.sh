#!/usr/bin/env bash
# The checker's class run: a class folder with this program, fraktale.exe under Wine and two
# variants with one fault each (the summary in summary.csv, index.html and JSON names each with
# its verdicts, exit code 1), the same with --jobs 1 and --jobs 2, a class with a program that
# cannot run (exit code 2, its row says why; odd and shared file names; skipped files), and a
# class run interrupted while two programs run (nothing is left behind).
#
#   test_class.sh BUILD_DIR WINDOWS_BUILD_DIR
#
# Only a few scenarios run (--only), so that four programs take a few minutes.
set -uo pipefail

build=$(realpath "$1")
exe=$(realpath "$2/fraktale.exe")
box_reader=$(realpath "$2/tools/check/box_text.exe")
here=$(cd "$(dirname "$0")" && pwd)
checker="$build/tools/check/fraktale_check"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-class-test.XXXXXX")
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

only=(--only "key_3,clicks,menu_fraktale_2" --walks 0 --box-reader "$box_reader")

class="$tmp/class"
mkdir -p "$class"
cp "$build/fraktale" "$exe" "$build/tests/check/fraktale_fault_zoom_factor" \
  "$build/tests/check/fraktale_fault_grey_factor" "$class/"

# What the summary must say, one line per program: name, verdict, then every scenario that does
# not match with its verdict. The two faults show in the scenario aimed at them only.
want="fraktale matches
fraktale.exe matches
fraktale_fault_grey_factor differs menu_fraktale_2:differs
fraktale_fault_zoom_factor differs clicks:differs"
want_columns="first_frame speed key_3 clicks menu_fraktale_2"

# The summary.csv as those lines, read by Python's RFC 4180 reader; the header's scenario
# columns on a last line.
csv_lines() {
  python3 - "$1" <<'EOF'
import csv, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f, strict=True))
head = rows[0]
assert head[:4] == ['name', 'program', 'verdict', 'note'], head
for row in rows[1:]:
    assert len(row) == len(head), row
    cells = [f'{n}:{v}' for n, v in zip(head[4:], row[4:]) if v != 'matches']
    print(' '.join([row[0], row[2]] + cells))
print('columns: ' + ' '.join(head[4:]))
EOF
}

# index.html as the same lines, from the text a browser shows in its table (verdicts in words).
# Each program's name must link to its report.html with its report.md beside it (both there);
# a line says so when not.
html_lines() {
  python3 - "$1" <<'EOF'
import os, sys, urllib.parse
from html.parser import HTMLParser
words = {'did not finish': 'unfinished', 'could not be run': 'not_run'}
class Table(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.row, self.cell, self.links = [], None, None, {}
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.row = []
        elif tag in ('td', 'th') and self.row is not None:
            self.cell = ''
        elif tag == 'a' and self.row is not None:
            self.links.setdefault(len(self.rows), []).append(dict(attrs)['href'])
        elif self.cell is not None:
            raise SystemExit(f'markup <{tag}> inside a cell')
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.row.append(self.cell.strip())
            self.cell = None
        elif tag == 'tr':
            self.rows.append(self.row)
            self.row = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
t = Table()
t.feed(open(sys.argv[1], encoding='utf-8').read())
head = t.rows[0]
assert head[:3] == ['Program', 'Verdict', 'Note'], head
for i, row in enumerate(t.rows[1:], 1):
    name = row[0].removesuffix(' (report.md)')
    verdict = words.get(row[1], row[1])
    cells = [f'{n}:{words.get(v, v)}' for n, v in zip(head[3:], row[3:]) if v != 'matches']
    folder = urllib.parse.quote(name, safe='')
    links = t.links.get(i, [])
    targets = [os.path.join(os.path.dirname(sys.argv[1]), urllib.parse.unquote(link)) for link in links]
    bad = '' if links == [folder + '/report.html', folder + '/report.md'] and \
        all(os.path.isfile(t) for t in targets) else '  links: ' + ' '.join(links)
    print(' '.join([name, verdict] + cells) + bad)
print('columns: ' + ' '.join(head[3:]))
EOF
}

# The summary of a class run against the lines wanted.
summary_is() {
  local name=$1 out=$2 lines=$3 columns=$4 got
  got=$(csv_lines "$out/summary.csv" 2>&1)
  if [ "$got" = "$lines"$'\n'"columns: $columns" ]; then
    pass "$name: summary.csv names each program with its verdicts"
  else
    fail "$name: summary.csv says:"
    sed 's/^/    /' <<<"$got"
  fi
  got=$(html_lines "$out/index.html" 2>&1)
  if [ "$got" = "$lines"$'\n'"columns: $columns" ]; then
    pass "$name: index.html shows each program with its verdicts and links to its reports"
  else
    fail "$name: index.html shows:"
    sed 's/^/    /' <<<"$got"
  fi
}

# run_class NAME EXIT_CODE ARGS...: a class run, its exit code checked.
run_class() {
  local name=$1 code=$2 rc started
  shift 2
  started=$(date +%s)
  timeout 900 "$checker" "$@" --out "$tmp/$name" >"$tmp/$name.log" 2>&1
  rc=$?
  if [ "$rc" = "$code" ]; then
    pass "$name: exit code $rc ($(($(date +%s) - started)) s)"
  else
    fail "$name: exit code $rc, expected $code"
    tail -30 "$tmp/$name.log" | sed 's/^/    /'
  fi
}

# No X server, Wine prefix, Wine process, checker or program of a class run may remain.
# PROGRAM... are the programs it ran.
leftovers() {
  local name=$1 out=$2 log server prefix left=0 logs=0 cmdline
  shift 2
  for log in "$out"/*/check.log; do
    [ -f "$log" ] || continue
    logs=$((logs + 1))
    server=$(sed -n 's/^fraktale_check: X server :[0-9]*, process \([0-9]*\)$/\1/p' "$log")
    prefix=$(sed -n 's/^fraktale_check: Wine prefix in \(.*\)$/\1/p' "$log")
    if [ -n "$server" ] && [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$server/cmdline") == 'Xvfb '* ]]; then
      fail "$name: the X server of $log (process $server) still runs"
      left=1
    fi
    if [ -n "$prefix" ] && { [ -e "$prefix" ] ||
         grep -lsaF "WINEPREFIX=$prefix" /proc/[0-9]*/environ >/dev/null 2>&1; }; then
      fail "$name: the Wine prefix $prefix or its processes are still there"
      left=1
    fi
  done
  [ "$logs" = 0 ] && { fail "$name: no program's check.log in $out"; left=1; }
  # A program's checker has its report folder on its command line.
  for cmdline in /proc/[0-9]*/cmdline; do
    if [[ $(tr '\0' ' ' 2>/dev/null <"$cmdline") == *"--out $out/"* ]]; then
      fail "$name: a checker of the class still runs (${cmdline%/cmdline})"
      left=1
    fi
  done
  for program in "$@"; do
    if pgrep -f -x "(wine )?$program" >/dev/null; then
      fail "$name: $program still runs"
      left=1
    fi
  done
  [ "$left" = 0 ] && pass "$name: no checker, X server, Wine prefix or program left"
}

echo "test_class: the checker's class run"

run_class class_jobs_1 1 --class "$class" --jobs 1 --json "$tmp/class_jobs_1.json" "${only[@]}"
summary_is class_jobs_1 "$tmp/class_jobs_1" "$want" "$want_columns"
leftovers class_jobs_1 "$tmp/class_jobs_1" "$class"/*
# The JSON summary: each program's verdicts and the path of a report.json that says the same.
if python3 - "$tmp/class_jobs_1.json" "$tmp/class_jobs_1" <<'EOF'
import json, os, sys
s = json.load(open(sys.argv[1]))
assert s['schema'] == 'fraktale-check-summary/1' and s['exit_code'] == 1, s
assert s['scenarios'] == ['first_frame', 'speed', 'key_3', 'clicks', 'menu_fraktale_2'], s['scenarios']
names = [p['name'] for p in s['programs']]
assert names == ['fraktale', 'fraktale.exe', 'fraktale_fault_grey_factor', 'fraktale_fault_zoom_factor'], names
for p in s['programs']:
    assert os.path.realpath(p['report']) == os.path.realpath(os.path.join(sys.argv[2], p['name'], 'report.json')), p
    report = json.load(open(p['report']))
    assert {r['name']: r['verdict'] for r in report['results']} == p['verdicts'], p['name']
    assert p['verdict'] == report['verdict'] and p['exit_code'] == report['exit_code'], p['name']
EOF
then
  pass "class_jobs_1: the JSON summary gives each program's verdicts and its report.json"
else
  fail "class_jobs_1: the JSON summary"
fi
# The progress names the program and the scenario, and how many programs are left.
if grep -q '^fraktale\.exe: clicks matches (scenario 4)  ([0-9] of 4 programs left)$' "$tmp/class_jobs_1.log" &&
   grep -q '^fraktale_fault_zoom_factor: differs, exit code 1  (0 of 4 programs left)$' "$tmp/class_jobs_1.log"; then
  pass "class_jobs_1: the progress names program, scenario and the programs left"
else
  fail "class_jobs_1: the progress lines"
  sed 's/^/    /' "$tmp/class_jobs_1.log" | head -30
fi

run_class class_jobs_2 1 --class "$class" --jobs 2 "${only[@]}"
summary_is class_jobs_2 "$tmp/class_jobs_2" "$want" "$want_columns"
leftovers class_jobs_2 "$tmp/class_jobs_2" "$class"/*
if cmp -s "$tmp/class_jobs_1/summary.csv" "$tmp/class_jobs_2/summary.csv"; then
  pass "class_jobs_2: the same summary.csv as --jobs 1"
else
  fail "class_jobs_2: summary.csv differs from --jobs 1"
  diff "$tmp/class_jobs_1/summary.csv" "$tmp/class_jobs_2/summary.csv" | sed 's/^/    /'
fi
# Two ran side by side (the second started before the first ended), on two X servers.
first_end=$(grep -n '^fraktale: matches, exit code' "$tmp/class_jobs_2.log" | cut -d: -f1)
second_start=$(grep -n '^fraktale\.exe: started' "$tmp/class_jobs_2.log" | cut -d: -f1)
display_of() { sed -n 's/^fraktale_check: X server \(:[0-9]*\), process [0-9]*$/\1/p' "$tmp/class_jobs_2/$1/check.log"; }
if [ -n "$first_end" ] && [ -n "$second_start" ] && [ "$second_start" -lt "$first_end" ] &&
   [ -n "$(display_of fraktale)" ] && [ -n "$(display_of fraktale.exe)" ] &&
   [ "$(display_of fraktale)" != "$(display_of fraktale.exe)" ]; then
  pass "class_jobs_2: two programs side by side, on displays $(display_of fraktale) and $(display_of fraktale.exe)"
else
  fail "class_jobs_2: the programs did not run side by side on two X servers"
fi

# A program that cannot run wins over one that differs: exit code 2. File names a CSV must quote
# and HTML must escape; two programs of the same name; files that are no programs.
broken="$tmp/broken_class"
mkdir -p "$broken/sub" "$tmp/other"
odd='a,"b" <i>&amp;.sh'
cp "$here/exits_at_once.sh" "$broken/$odd"
cp "$here/exits_at_once.sh" "$broken/exits_at_once.sh"
cp "$here/exits_at_once.sh" "$tmp/other/exits_at_once.sh"
cp "$build/tests/check/fraktale_fault_zoom_factor" "$broken/"
echo "not a program" >"$broken/notes.txt"
run_class broken 2 --class "$broken" "$tmp/other/exits_at_once.sh" --only clicks --walks 0
cant="not_run first_frame:not_run speed:not_run clicks:not_run"
summary_is broken "$tmp/broken" "$odd $cant
exits_at_once.sh $cant
fraktale_fault_zoom_factor differs clicks:differs
exits_at_once.sh-2 $cant" "first_frame speed clicks"
if grep -qF "skipped $broken/notes.txt: neither executable nor a .exe" "$tmp/broken.log" &&
   grep -qF "skipped $broken/sub: a folder" "$tmp/broken.log"; then
  pass "broken: the files that are no programs are named as skipped, with why"
else
  fail "broken: the skipped files are not named"
fi
# The row of a program that could not be run says why, in both summaries.
why='the program ended (exit code 3) without a window'
if [ "$(grep -cF "$why" "$tmp/broken/summary.csv")" = 3 ] &&
   [ "$(grep -cF "$why" "$tmp/broken/index.html")" = 3 ]; then
  pass "broken: the rows of the programs that could not be run say why"
else
  fail "broken: the rows do not say why the programs could not be run"
fi

# The reports cannot go into the class folder itself, among the programs.
before=$(ls -A "$broken")
timeout 60 "$checker" --class "$broken" --out "$broken" >"$tmp/same_folder.log" 2>&1
rc=$?
if [ "$rc" = 2 ] && grep -q 'is the class folder' "$tmp/same_folder.log" && [ "$(ls -A "$broken")" = "$before" ]; then
  pass "same_folder: --out the class folder is refused (exit code 2), nothing written there"
else
  fail "same_folder: exit code $rc for --out the class folder"
  sed 's/^/    /' "$tmp/same_folder.log"
fi

# SIGINT while two programs run, one of them under Wine: every checker ends and cleans up.
interrupted="$tmp/interrupted"
"$checker" "$build/fraktale" "$exe" --jobs 2 --walks 0 --box-reader "$box_reader" \
  --out "$interrupted" >"$tmp/interrupted.log" 2>&1 &
pid=$!
for _ in $(seq 1800); do
  grep -q '^fraktale: key_3 ' "$tmp/interrupted.log" && grep -q '^fraktale\.exe: key_3 ' "$tmp/interrupted.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -INT "$pid"
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  fail "interrupted: the class run did not end within 60 s of SIGINT"
fi
wait "$pid"
rc=$?
if [ "$rc" = 130 ] && grep -q '^fraktale\.exe: key_3 ' "$tmp/interrupted.log" &&
   grep -q '^fraktale: key_3 ' "$tmp/interrupted.log" &&
   [ "$(grep -c '^fraktale\(\.exe\)\?: \(matches\|differs\), exit code' "$tmp/interrupted.log")" = 0 ]; then
  pass "interrupted: interrupted while both ran, exit code 130"
else
  fail "interrupted: exit code $rc after SIGINT (expected 130, while both ran)"
  tail -5 "$tmp/interrupted.log" | sed 's/^/    /'
fi
leftovers interrupted "$interrupted" "$build/fraktale" "$exe"

echo "test_class: $passed passed, $failed failed"
[ "$failed" = 0 ]
