#!/usr/bin/env bash
# The checker's class run: a class folder with this program, fraktale.exe under Wine and two
# variants with one fault each (the summary in summary.csv, index.html and JSON names each with
# its verdicts, exit code 1), the same with --jobs 1 and --jobs 2, a class with a program that
# cannot run (exit code 2, its row says why; odd and shared file names; skipped files), a
# teacher's class folder (sources, folders, copies, umlauts, an unreadable file: every entry a
# row; index.html at 1,366 pixels in Chromium, summary.csv through LibreOffice), the terminal
# with and without a terminal, and a class run interrupted while two programs run (nothing is
# left behind).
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

# The summary.csv as those lines, read by Python's RFC 4180 reader (a copy identical to another
# program as "NAME =OTHER"); the score must be the marks by behaviour of the program's report.json
# (none of the points without one), the count of differing checks must agree with the verdicts,
# the first message must be the first differing check's; the header's scenario columns on a last
# line.
csv_lines() {
  python3 - "$1" <<'EOF'
import csv, json, os, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, strict=True))
def marks(row):
    report = os.path.join(os.path.dirname(sys.argv[1]), row[7] or row[0], 'report.json')
    points = json.load(open(report))['rubric']['points'] if os.path.isfile(report) else 0
    return str(int(points)) if float(points).is_integer() else str(points)
head = rows[0]
assert head[:8] == ['name', 'program', 'verdict', 'score', 'differing', 'first message', 'note',
                    'identical to'], head
for row in rows[1:]:
    assert len(row) == len(head), row
    verdicts = [v for v in row[8:] if v]
    if row[2] == 'skipped':
        assert row[3:6] == ['', '', ''] and row[6] and not verdicts, row
    else:
        assert row[3] == marks(row), (row, marks(row))
        assert row[4] == str(len(verdicts) - verdicts.count('matches')), row
        first = next((n for n, v in zip(head[8:], row[8:]) if v and v != 'matches'), None)
        assert (row[5].split(':')[0] if row[5] else None) == first, row
    cells = [f'{n}:{v}' for n, v in zip(head[8:], row[8:]) if v not in ('matches', '')]
    name = row[0] + (' =' + row[7] if row[7] else '')
    print(' '.join([name, row[2]] + cells))
print('columns: ' + ' '.join(head[8:]))
EOF
}

# index.html as the same lines: the students' table (name, "identical to: OTHER", verdict, and for
# a program that differs the checks listed with their messages) joined with the grid of every
# check behind its details element (a sign per verdict), in the page's order. Each name that was
# checked must link to a report.html that is there (an identical copy to its original's); a line
# says so when not.
html_lines() {
  python3 - "$1" <<'EOF'
import os, sys, urllib.parse
from html.parser import HTMLParser
words = {'did not finish': 'unfinished', 'could not be run': 'not_run'}
signs = {'\u2713': 'matches', '\u2717': 'differs', '\u2026': 'unfinished', '\u2013': 'not_run', '': ''}
class Tables(HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables, self.table, self.row, self.cell, self.links = {}, None, None, None, []
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'table':
            self.table = self.tables.setdefault(attrs.get('id'), [])
        elif tag == 'tr':
            self.row, self.links = [], []
        elif tag in ('td', 'th') and self.row is not None:
            self.cell = ''
        elif tag == 'a' and self.cell is not None:
            self.links.append(attrs['href'])
        elif (tag == 'li' or attrs.get('class') == 'same') and self.cell is not None:
            self.cell += '|'
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.row.append(self.cell.strip())
            self.cell = None
        elif tag == 'tr' and self.row is not None:
            self.table.append((self.row, self.links))
            self.row = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
t = Tables()
t.feed(open(sys.argv[1], encoding='utf-8').read())
students, grid = t.tables['students'], t.tables['grid']
assert students[0][0] == ['Student', 'Verdict', 'Score', 'What differs'], students[0]
head = grid[0][0]
verdicts = {row[0]: [signs[c] for c in row[1:]] for row, _ in grid[1:]}
for row, links in students[1:]:
    name, *same = row[0].split('|identical to: ')
    verdict = words.get(row[1], row[1])
    line = name + (' =' + same[0] if same else '')
    cells = [f'{n}:{v}' for n, v in zip(head[1:], verdicts.get(name, [])) if v != 'matches']
    if verdict == 'differs':
        listed = [item.split(' (')[0] for item in row[3].split('|')[1:]]
        if listed != [c.split(':')[0] for c in cells]:
            line += '  listed: ' + ' '.join(listed)
    shared = same[0] if same else name
    if verdict != 'skipped' and (links != [urllib.parse.quote(shared, safe='') + '/report.html'] or
            not os.path.isfile(os.path.join(os.path.dirname(sys.argv[1]), shared, 'report.html'))):
        line += '  links: ' + ' '.join(links)
    elif verdict == 'skipped' and links:
        line += '  links: ' + ' '.join(links)
    print(' '.join([line, verdict] + cells))
print('columns: ' + ' '.join(head[1:]))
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
  # The page lists by name: the same lines, maybe in another order.
  got=$(html_lines "$out/index.html" 2>&1)
  if [ "$(sort <<<"$got")" = "$(sort <<<"$lines"$'\n'"columns: $columns")" ]; then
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
# The quiet terminal: a line per program as its check ends, the progress line after it, and the
# table, compared line by line with the times as T. The scores are the marks by behaviour of the
# installed rubric over first_frame, speed, key_3, clicks and menu_fraktale_2: the first frame 1,
# the default picture 2, colour scheme 2 1, the presets 2, zoom in 2 and zoom out 1; the grey
# factor costs colour scheme 2 alone, the zoom factor zoom in alone.
want_terminal="fraktale_check: 4 submissions: 4 programs to check; 1 at a time; reports in $tmp/class_jobs_1/NAME/
fraktale: matches, score 9 of 9, T s
1 of 4 done, 1 running, 2 waiting
fraktale.exe: matches, score 9 of 9, T s
2 of 4 done, 1 running, 1 waiting
fraktale_fault_grey_factor: differs, score 8 of 9, T s
3 of 4 done, 1 running, 0 waiting
fraktale_fault_zoom_factor: differs, score 7 of 9, T s
4 of 4 done, 0 running, 0 waiting

program                     verdict  score   not matching
fraktale                    matches  9 of 9
fraktale.exe                matches  9 of 9
fraktale_fault_grey_factor  differs  8 of 9  menu_fraktale_2:differs
fraktale_fault_zoom_factor  differs  7 of 9  clicks:differs

4 submissions in T s; summary: $tmp/class_jobs_1/index.html, $tmp/class_jobs_1/summary.csv, $tmp/class_jobs_1.json"
got=$(sed -E 's/(, | in )[0-9]+ s(;|$)/\1T s\2/' "$tmp/class_jobs_1.log")
if [ "$got" = "$want_terminal" ]; then
  pass "class_jobs_1: the terminal has a line per program, the progress and the table"
else
  fail "class_jobs_1: the terminal differs from the lines wanted:"
  diff <(echo "$want_terminal") <(echo "$got") | sed 's/^/    /'
fi

run_class class_jobs_2 1 --class "$class" --jobs 2 --verbose "${only[@]}"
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
# --verbose: the progress names the program and the scenario, and how many programs are left.
if grep -q '^fraktale\.exe: clicks matches (scenario 4)  ([0-9] of 4 programs left)$' "$tmp/class_jobs_2.log" &&
   grep -q '^fraktale_fault_zoom_factor: differs, exit code 1  ([0-9] of 4 programs left)$' "$tmp/class_jobs_2.log"; then
  pass "class_jobs_2: --verbose names program, scenario and the programs left"
else
  fail "class_jobs_2: the progress lines of --verbose"
  sed 's/^/    /' "$tmp/class_jobs_2.log" | head -30
fi

# A program that cannot run wins over one that differs: exit code 2. File names a CSV must quote
# and HTML must escape; two programs of the same name; files that are no programs, each a row of
# its own; a byte-identical copy, checked once and named as a copy.
broken="$tmp/broken_class"
mkdir -p "$broken/sub" "$tmp/other"
odd='a,"b" <i>&amp;.sh'
cp "$here/exits_at_once.sh" "$broken/$odd"
cp "$here/exits_at_once.sh" "$broken/exits_at_once.sh"
cp "$here/exits_at_once.sh" "$tmp/other/exits_at_once.sh"
echo "# another copy" >>"$tmp/other/exits_at_once.sh"
cp "$build/tests/check/fraktale_fault_zoom_factor" "$broken/"
echo "not a program" >"$broken/notes.txt"
run_class broken 2 --class "$broken" "$tmp/other/exits_at_once.sh" --only clicks --walks 0
cant="not_run first_frame:not_run speed:not_run clicks:not_run"
summary_is broken "$tmp/broken" "$odd $cant
exits_at_once.sh =$odd $cant
fraktale_fault_zoom_factor differs clicks:differs
notes.txt skipped
sub skipped
exits_at_once.sh-2 $cant" "first_frame speed clicks"
if grep -qxF "skipped notes.txt: not executable (neither an executable file nor a .exe)" "$tmp/broken.log" &&
   grep -qxF "skipped sub: a folder without a program" "$tmp/broken.log"; then
  pass "broken: the files that are no programs are named as skipped, with why"
else
  fail "broken: the skipped files are not named"
fi
# The row of a program that could not be run says why, in both summaries.
why='the program ended (exit code 3) without a window'
if [ "$(grep -cF "$why" "$tmp/broken/summary.csv")" = 3 ] &&
   [ "$(sed '/<details>/q' "$tmp/broken/index.html" | grep -cF "$why")" = 3 ]; then
  pass "broken: the rows of the programs that could not be run say why"
else
  fail "broken: the rows do not say why the programs could not be run"
  sed 's/^/    /' "$tmp/broken/summary.csv"
fi

# A teacher's class folder: one file or one folder per student. A .cpp alone, a folder with the
# .exe a few levels down, a folder without a program, two byte-identical programs, names with
# umlauts and spaces. Every entry is a row of index.html, summary.csv and the JSON, with its
# status; the copy is checked once, its row naming the original and sharing its report.
teacher="$tmp/teacher_class"
mkdir -p "$teacher/Weber Tom/x64/Release" "$teacher/Leer Lena"
cp "$exe" "$teacher/Weber Tom/x64/Release/fraktale.exe"
# One byte past the end of the image: another file, the same program to Wine.
{ cat "$exe"; echo; } >"$teacher/Müller Anna.exe"
cp "$build/tests/check/fraktale_fault_zoom_factor" "$teacher/Kim Lee"
cp "$build/tests/check/fraktale_fault_zoom_factor" "$teacher/Kim Lee (Kopie)"
echo 'int main() { return 0; }' >"$teacher/Schmidt Jörg.cpp"
echo 'nothing built' >"$teacher/Leer Lena/readme.txt"
run_class teacher 1 --class "$teacher" --json "$tmp/teacher.json" --only clicks --walks 0 \
  --box-reader "$box_reader"
summary_is teacher "$tmp/teacher" "Kim Lee differs clicks:differs
Kim Lee (Kopie) =Kim Lee differs clicks:differs
Leer Lena skipped
Müller Anna.exe matches
Schmidt Jörg.cpp skipped
Weber Tom matches" "first_frame speed clicks"
if python3 - "$tmp/teacher.json" "$tmp/teacher" "$teacher" <<'EOF'
import hashlib, json, os, sys
s = json.load(open(sys.argv[1]))
out, folder = sys.argv[2], sys.argv[3]
p = {x['name']: x for x in s['programs']}
assert list(p) == ['Kim Lee', 'Kim Lee (Kopie)', 'Leer Lena', 'Müller Anna.exe', 'Schmidt Jörg.cpp', 'Weber Tom'], list(p)
assert (p['Leer Lena']['verdict'], p['Leer Lena']['message']) == ('skipped', 'a folder without a program'), p['Leer Lena']
assert (p['Schmidt Jörg.cpp']['verdict'], p['Schmidt Jörg.cpp']['message']) == ('skipped', 'a source file, not a program')
assert p['Weber Tom']['program'] == os.path.join(folder, 'Weber Tom/x64/Release/fraktale.exe'), p['Weber Tom']
def sha(path): return hashlib.sha256(open(path, 'rb').read()).hexdigest()
for name in ('Kim Lee', 'Müller Anna.exe'):
    assert p[name]['sha256'] == sha(os.path.join(folder, name)) and p[name]['identical_to'] is None, p[name]
copy = p['Kim Lee (Kopie)']
assert copy['identical_to'] == 'Kim Lee' and copy['sha256'] == p['Kim Lee']['sha256'], copy
assert copy['report'] == p['Kim Lee']['report'] and copy['verdicts'] == p['Kim Lee']['verdicts'], copy
assert p['Leer Lena']['sha256'] is None and p['Leer Lena']['report'] is None
# Checked once: no report folder of the copy's own, none for what was skipped.
assert sorted(e for e in os.listdir(out) if os.path.isdir(os.path.join(out, e))) == \
    ['Kim Lee', 'Müller Anna.exe', 'Weber Tom'], os.listdir(out)
EOF
then
  pass "teacher: the JSON has every entry with its status; the copy shares its original's report"
else
  fail "teacher: the JSON summary"
fi
# Sorted by score, lowest first, the skipped last; by name on index.html.
by_name=$(html_lines "$tmp/teacher/index.html" | head -6 | sed 's/ \(differs\|matches\|skipped\).*//' | tr '\n' '|')
by_score=$(html_lines "$tmp/teacher/index-by-score.html" | head -6 | sed 's/ \(differs\|matches\|skipped\).*//' | tr '\n' '|')
if [ "$by_name" = "Kim Lee|Kim Lee (Kopie) =Kim Lee|Leer Lena|Müller Anna.exe|Schmidt Jörg.cpp|Weber Tom|" ] &&
   [ "$by_score" = "Kim Lee|Kim Lee (Kopie) =Kim Lee|Müller Anna.exe|Weber Tom|Leer Lena|Schmidt Jörg.cpp|" ] &&
   grep -q 'href="index-by-score.html"' "$tmp/teacher/index.html" &&
   grep -q 'href="index.html"' "$tmp/teacher/index-by-score.html" &&
   ! grep -qi '<script\|src="http\|href="http' "$tmp/teacher/index.html" "$tmp/teacher/index-by-score.html"; then
  pass "teacher: index.html by name, index-by-score.html by score, linked both ways, no script"
else
  fail "teacher: the order of the pages: by name '$by_name', by score '$by_score'"
fi
# The final table: every name and list whole, the columns aligned as a terminal shows them.
if python3 - "$tmp/teacher.log" <<'EOF'
import sys, unicodedata
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
table = lines[lines.index('') + 1:]
table = table[:table.index('')]
def width(t): return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in 'WF' else 1 for c in t)
head = table[0]
columns = [width(head[:head.index(word)]) for word in ('verdict', 'score', 'not matching')]
names = ['Kim Lee', 'Kim Lee (Kopie)', 'Leer Lena', 'Müller Anna.exe', 'Schmidt Jörg.cpp', 'Weber Tom']
assert len(table) == 1 + len(names), table
for name, line in zip(names, table[1:]):
    assert line.startswith(name + ' '), (name, line)
    rest = line[len(name):]
    verdict_at = width(name) + len(rest) - len(rest.lstrip(' '))
    assert verdict_at == columns[0], (line, columns)
    assert '\u2026' not in line and '...' not in line, line
assert table[2].endswith('identical to Kim Lee; clicks:differs'), table[2]
assert table[3].endswith('a folder without a program'), table[3]
EOF
then
  pass "teacher: the final table is aligned with the umlauts, nothing cut"
else
  fail "teacher: the final table"
  sed 's/^/    /' "$tmp/teacher.log"
fi

# index.html at a laptop's 1,366 pixels in headless Chromium: no sideways scrolling, and every
# name, verdict and message inside the width. A copy of the page gets a script that writes what
# it measures into the page (the page itself has none), read back with --dump-dom; the
# screenshot of the page itself must be made.
chromium_at() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$tmp/chromium" \
    --window-size=1366,900 "$@" 2>/dev/null
}
sed 's|</body>|<script>const right = Math.max(...[...document.querySelectorAll("#students td")].map(c => c.getBoundingClientRect().right)); document.body.setAttribute("data-measured", document.documentElement.scrollWidth + " " + Math.ceil(right) + " " + document.querySelectorAll("#students tbody tr").length);</script></body>|' \
  "$tmp/teacher/index.html" >"$tmp/teacher/measured.html"
measured=$(chromium_at --virtual-time-budget=5000 --dump-dom "file://$tmp/teacher/measured.html" |
  sed -n 's/.*data-measured="\([0-9]* [0-9]* [0-9]*\)".*/\1/p')
read -r scroll_width right rows <<<"${measured:-x x x}"
chromium_at --screenshot="$tmp/teacher/index.png" "file://$tmp/teacher/index.html"
if [ "$rows" = 6 ] && [ "$scroll_width" -le 1366 ] && [ "$right" -le 1366 ] &&
   [ -s "$tmp/teacher/index.png" ] && grep -qF 'clicks</span> (differs): ' "$tmp/teacher/index.html"; then
  pass "teacher: index.html fits 1,366 pixels (scroll width $scroll_width, rows end at $right), messages in sight"
else
  fail "teacher: index.html at 1,366 pixels: measured '$measured'"
fi

# summary.csv through LibreOffice headless, the comma file as UTF-8 and the semicolon file as a
# German-locale spreadsheet opens it: every cell comes back as written.
calc_cells() {
  local csv=$1 filter=$2
  rm -rf "$tmp/ods"
  timeout 300 soffice -env:UserInstallation="file://$tmp/lo-profile" --headless --infilter="$filter" \
    --convert-to ods --outdir "$tmp/ods" "$csv" >/dev/null 2>&1
  python3 - "$tmp/ods/$(basename "${csv%.csv}").ods" "$csv" "$3" <<'EOF'
import csv, sys, zipfile
import xml.etree.ElementTree as ET
ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
      'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
      'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'}
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml'))
with open(sys.argv[2], newline='', encoding='utf-8-sig') as f:
    written = list(csv.reader(f, delimiter=sys.argv[3]))
rows = []
for r in root.iter('{%s}table-row' % ns['table']):
    cells = []
    for c in r.iter('{%s}table-cell' % ns['table']):
        text = '\n'.join(''.join(p.itertext()) for p in c.findall('text:p', ns))
        repeat = int(c.get('{%s}number-columns-repeated' % ns['table'], '1'))
        cells += [text] * min(repeat, 64)
    rows.append(cells[:len(written[0])] + [''] * (len(written[0]) - len(cells)))
rows = rows[:len(written)]
assert rows == written, [(a, b) for a, b in zip(rows, written) if a != b]
print(len(written))
EOF
}
if got=$(calc_cells "$tmp/teacher/summary.csv" "CSV:44,34,76,1" ",") && [ "$got" = 7 ] &&
   got=$(calc_cells "$tmp/teacher/summary-semicolon.csv" "CSV:59,34,76,1" ";") && [ "$got" = 7 ] &&
   [ "$(head -c 3 "$tmp/teacher/summary-semicolon.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
   cmp -s <(python3 -c 'import csv,sys; print(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig"), delimiter=";")))' "$tmp/teacher/summary-semicolon.csv") \
          <(python3 -c 'import csv,sys; print(list(csv.reader(open(sys.argv[1], encoding="utf-8"))))' "$tmp/teacher/summary.csv"); then
  pass "teacher: LibreOffice reads every cell of summary.csv and summary-semicolon.csv as written"
else
  fail "teacher: LibreOffice reads the summaries otherwise: $got"
fi

# An unreadable file is a row too. Root reads everything: then the run is made as nobody.
locked="$tmp/locked_class"
mkdir -p "$locked" "$tmp/locked"
cp "$here/exits_at_once.sh" "$locked/a.sh"
cp "$exe" "$locked/locked.exe"
chmod 000 "$locked/locked.exe"
chmod 777 "$tmp/locked"
chmod 755 "$tmp"
as_user=() locked_checker=$checker
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp/locked")
  # nobody may not reach the build (a clone in /root): a copy, with the rubric it reads beside it.
  mkdir -p "$tmp/locked/bin"
  cp "$checker" "$(dirname "$checker")/rubric.json" "$tmp/locked/bin/"
  locked_checker="$tmp/locked/bin/$(basename "$checker")"
fi
timeout 300 "${as_user[@]}" "$locked_checker" --class "$locked" --out "$tmp/locked/out" \
  --json "$tmp/locked/s.json" --only clicks --walks 0 >"$tmp/locked.log" 2>&1
rc=$?
if [ "$rc" = 2 ] && python3 - "$tmp/locked" <<'EOF'
import csv, json, sys
d = sys.argv[1]
p = {x['name']: x for x in json.load(open(d + '/s.json'))['programs']}
assert p['locked.exe']['verdict'] == 'skipped' and p['locked.exe']['message'].startswith('unreadable: '), p
assert p['a.sh']['verdict'] == 'not_run', p
rows = {r['name']: r for r in csv.DictReader(open(d + '/out/summary.csv', encoding='utf-8'))}
assert rows['locked.exe']['verdict'] == 'skipped' and rows['locked.exe']['note'].startswith('unreadable: '), rows
html = open(d + '/out/index.html', encoding='utf-8').read()
assert '>locked.exe<' in html and 'unreadable: ' in html.split('<details>')[0], 'index.html'
EOF
then
  pass "locked: the unreadable file is a row of its own, skipped as unreadable"
else
  fail "locked: exit code $rc; the unreadable file's row"
  sed 's/^/    /' "$tmp/locked.log"
fi

# On a terminal the progress line stays in place (drawn again after a carriage return and an
# erase) and is gone at the end: the screen keeps a line per program. Read as a terminal shows it.
tty_class="$tmp/tty_class"
mkdir -p "$tty_class"
cp "$here/exits_at_once.sh" "$tty_class/a.sh"
{ cat "$here/exits_at_once.sh"; echo "# b"; } >"$tty_class/b.sh"
chmod 755 "$tty_class/b.sh"
timeout 120 script -qec "$(printf '%q ' "$checker" --class "$tty_class" --out "$tmp/tty" --only clicks --walks 0 --jobs 1)" \
  "$tmp/tty.typescript" >/dev/null 2>&1
if python3 - "$tmp/tty.typescript" <<'EOF'
import re, sys
raw = open(sys.argv[1], encoding='utf-8', errors='replace', newline='').read()
raw = raw[raw.index('\n') + 1:].replace('\r\n', '\n')  # after script's own first line
assert '\r\x1b[K1 of 2 done, 1 running, 0 waiting' in raw, repr(raw[:400])
screen = []
for line in raw.split('\n'):
    shown = ''
    for part in re.split(r'(\r|\x1b\[K)', line):
        if part == '\r' or part == '\x1b[K':
            shown = '' if part == '\x1b[K' else shown
        else:
            shown = part if not shown else shown + part
    screen.append(shown)
ended = [l for l in screen if re.match(r'^[ab]\.sh: could not be run, score 0 of 6, \d+ s: ', l)]
assert len(ended) == 2, screen
assert not [l for l in screen if ' running, ' in l], screen
EOF
then
  pass "tty: on a terminal the progress line is drawn in place and gone at the end"
else
  fail "tty: the terminal's screen"
  cat -v "$tmp/tty.typescript" | head -20 | sed 's/^/    /'
fi

# A class of sources only: nothing to check (exit code 2), yet every entry is summed up.
sources="$tmp/sources_class"
mkdir -p "$sources"
echo 'int main() { return 0; }' >"$sources/main.cpp"
timeout 60 "$checker" --class "$sources" --out "$tmp/sources" --json "$tmp/sources.json" >"$tmp/sources.log" 2>&1
rc=$?
if [ "$rc" = 2 ] && [ "$(csv_lines "$tmp/sources/summary.csv")" = "main.cpp skipped"$'\n'"columns: " ] &&
   [ "$(html_lines "$tmp/sources/index.html")" = "main.cpp skipped"$'\n'"columns: " ] &&
   python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["exit_code"] == 2 and [p["verdict"] for p in s["programs"]] == ["skipped"]' "$tmp/sources.json"; then
  pass "sources: a class with no program: exit code 2, its entries summed up as skipped"
else
  fail "sources: exit code $rc for a class of sources only"
  sed 's/^/    /' "$tmp/sources.log"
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
"$checker" "$build/fraktale" "$exe" --jobs 2 --verbose --walks 0 --box-reader "$box_reader" \
  --out "$interrupted" >"$tmp/interrupted.log" 2>&1 &
pid=$!
# Until both are past key_3, however slowly a busy machine gets there: the checker's own limits
# end the run should they never be.
while kill -0 "$pid" 2>/dev/null; do
  grep -q '^fraktale: key_3 ' "$tmp/interrupted.log" && grep -q '^fraktale\.exe: key_3 ' "$tmp/interrupted.log" && break
  sleep 0.1
done
kill -INT "$pid"
# The class run kills a checker that has not ended 60 s after SIGINT; the wait here is only a
# guard against a hang, past that. Each checker must have ended on its own, not been killed.
for _ in $(seq 1800); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  fail "interrupted: the class run did not end after SIGINT"
fi
wait "$pid"
rc=$?
if [ "$rc" = 130 ] && grep -q '^fraktale\.exe: key_3 ' "$tmp/interrupted.log" &&
   grep -q '^fraktale: key_3 ' "$tmp/interrupted.log" &&
   ! grep -q 'did not end within 60 s of SIGINT' "$tmp/interrupted.log" &&
   [ "$(grep -c '^fraktale\(\.exe\)\?: \(matches\|differs\), exit code' "$tmp/interrupted.log")" = 0 ]; then
  pass "interrupted: interrupted while both ran, exit code 130"
else
  fail "interrupted: exit code $rc after SIGINT (expected 130, while both ran)"
  tail -5 "$tmp/interrupted.log" | sed 's/^/    /'
fi
leftovers interrupted "$interrupted" "$build/fraktale" "$exe"

echo "test_class: $passed passed, $failed failed"
[ "$failed" = 0 ]
