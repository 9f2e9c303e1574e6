#!/usr/bin/env bash
# The checker against programs whose differences are known: this program and fraktale.exe under
# Wine (every scenario and sequence matches), this program again while two busy loops take both
# cores, with other random walks, variants with one fault each (exactly the scenarios and
# sequences the fault touches differ), a program that exits at once and one that never opens a
# window (nothing can be run), and a run interrupted halfway (nothing is left behind).
#
#   test_check.sh BUILD_DIR WINDOWS_BUILD_DIR
#
# BUILD_DIR holds fraktale, tools/check/fraktale_check and tests/check/fraktale_fault_*;
# WINDOWS_BUILD_DIR fraktale.exe and tools/check/box_text.exe.
# Exit code 0 only if every check passed.
set -uo pipefail

build=$(realpath "$1")
exe=$(realpath "$2/fraktale.exe")
box_reader=$(realpath "$2/tools/check/box_text.exe")
here=$(cd "$(dirname "$0")" && pwd)
checker="$build/tools/check/fraktale_check"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-check-test.XXXXXX")
busy=()
trap '[ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
passed=0
failed=0

checker_args=()

pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

# The scenarios of a report that did not match, "name:verdict" sorted, one line.
not_matching() {
  sed -n 's/^| \([a-z0-9_]*\) | .* | \*\*\([a-z ]*\)\*\* | .*/\1:\2/p' "$1" |
    grep -v ':matches$' | sed 's/:could not be run$/:not_run/; s/:did not finish$/:unfinished/' | sort | tr '\n' ' ' | sed 's/ $//'
}

# The words of the first list that are not in the second.
minus() { comm -23 <(echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -u) \
                   <(echo "$2" | tr ' ' '\n' | grep -v '^$' | sort -u) | tr '\n' ' ' | sed 's/ $//'; }

# expect NAME PROGRAM EXIT_CODE "scenario:verdict ..." (sorted) [IGNORED]: runs the checker and
# compares, leaving out the scenarios named in IGNORED.
expect() {
  local name=$1 program=$2 code=$3 want=$4 ignored=${5:-} out="$tmp/$1" started got rc
  started=$(date +%s)
  local extra=("${checker_args[@]}")
  [[ "$program" == *.exe ]] && extra+=(--box-reader "$box_reader")
  timeout 900 "$checker" "$program" --out "$out" "${extra[@]}" >"$tmp/$name.log" 2>&1
  rc=$?
  got=$(not_matching "$out/report.md" 2>/dev/null)
  if [ -n "$ignored" ]; then
    got=$(minus "$got" "$ignored")
    want=$(minus "$want" "$ignored")
  fi
  local took=$(($(date +%s) - started))
  if [ "$rc" = "$code" ] && [ "$got" = "$want" ]; then
    local shown=${want:-none}
    [ ${#shown} -gt 150 ] && shown="$(echo "$want" | wc -w) scenarios: ${shown:0:120}..."
    pass "$name: exit code $rc, not matching: $shown (${took} s)"
  else
    fail "$name: exit code $rc (expected $code), not matching: ${got:-none} (expected ${want:-none})"
    sed 's/^/    /' "$tmp/$name.log" | tail -40
  fi
  leftovers "$name" "$tmp/$name.log"
}

# The processes of a PID namespace ("pid:[N]") with the run's sandbox folder among their mounts,
# one line. A namespace's number is used again at once when it has ended, by the sandbox of
# another run beside this one; its processes have a folder of their own.
in_namespace() {
  local link pid pids=""
  for link in /proc/[0-9]*/ns/pid; do
    [ "$(readlink "$link" 2>/dev/null)" = "$1" ] || continue
    pid=${link//[^0-9]/}
    grep -qF "$2" "/proc/$pid/mountinfo" 2>/dev/null && pids="$pids $pid"
  done
  echo "${pids# }"
}

# No X server, Wine prefix, sandbox or program of a finished run may remain.
leftovers() {
  local name=$1 log=$2 server prefix socket namespace folder left
  server=$(sed -n 's/^fraktale_check: X server :[0-9]*, process \([0-9]*\)$/\1/p' "$log")
  prefix=$(sed -n 's/^fraktale_check: Wine prefix in \(.*\)$/\1/p' "$log")
  socket=$(sed -n 's/^fraktale_check: wineserver socket folder \(server-[0-9a-f]*-[0-9a-f]*\)$/\1/p' "$log")
  # Another run may take the display number at once: the server is known by its process.
  [ -z "$server" ] && fail "$name: the checker named no X server"
  # Everything the program and Wine started ran in the sandbox's PID namespace.
  namespace=$(sed -n 's/^fraktale_check: sandbox PID namespace \(pid:\[[0-9]*\]\)$/\1/p' "$log")
  folder=$(sed -n 's/^fraktale_check: sandbox folder \(.*\)$/\1/p' "$log")
  if [ -z "$namespace" ] || [ -z "$folder" ]; then
    fail "$name: the checker named no sandbox"
  else
    left=$(in_namespace "$namespace" "$(basename "$folder")/")
    [ -n "$left" ] && fail "$name: processes of its sandbox still run: $left"
  fi
  if [ -n "$server" ] && [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$server/cmdline") == 'Xvfb '* ]]; then
    fail "$name: its X server (process $server) still runs"
  fi
  if [ -n "$prefix" ]; then
    if [ -e "$prefix" ]; then
      fail "$name: the Wine prefix $prefix is still there"
    fi
    # Wine's own processes (wineserver, services, explorer) carry the prefix in their environment.
    if grep -lsaF "WINEPREFIX=$prefix" /proc/[0-9]*/environ >/dev/null 2>&1; then
      fail "$name: Wine processes of $prefix still run"
    fi
    # The wineserver's socket folder, in a folder of Wine's own under the temporary folder.
    if [ -z "$socket" ]; then
      fail "$name: the checker named no wineserver socket folder"
    else
      local left
      left=$(ls -d "${TMPDIR:-/tmp}"/wine-*/"$socket" /tmp/wine-*/"$socket" \
        "/tmp/.wine-$(id -u)/$socket" 2>/dev/null)
      [ -n "$left" ] && fail "$name: the wineserver socket folder $left is still there"
    fi
  fi
}

echo "test_check: the checker against programs whose differences are known"

expect fraktale "$build/fraktale" 0 ""
expect fraktale_exe "$exe" 0 ""
# Under Wine the menu bar and the class icon are read inside the program's process.
if grep -q "^menu_bar *matches *4 pop-ups and their items read back" "$tmp/fraktale_exe.log" &&
   grep -q "^window_icon *matches *the window class's icon is icon 43 of Shell32.dll" "$tmp/fraktale_exe.log"; then
  pass "fraktale_exe: the menu bar and the class icon read back under Wine"
else
  fail "fraktale_exe: the menu bar or the class icon was not read back under Wine"
  grep "^menu_bar\|^window_icon" "$tmp/fraktale_exe.log" | sed 's/^/    /'
fi
for box in info_box about_box; do
  if grep -q "^$box *matches *caption and text read back" "$tmp/fraktale_exe.log"; then
    pass "fraktale_exe: $box: caption and text read back under Wine"
  else
    fail "fraktale_exe: $box: the text was not read back under Wine"
  fi
done

# This program again while two busy loops keep both cores busy, with the walks of another seed: a
# slow program is no wrong one.
for _ in 1 2; do
  ( while :; do :; done ) &
  busy+=($!)
done
checker_args=(--seed 7)
expect fraktale_busy "$build/fraktale" 0 ""
checker_args=()
kill "${busy[@]}" 2>/dev/null
wait "${busy[@]}" 2>/dev/null
busy=()
walk_of() { sed -n 's/^| walk_1 | \([^|]*\) | .*/\1/p' "$1"; }
if [ -n "$(walk_of "$tmp/fraktale_busy/report.md")" ] &&
   [ "$(walk_of "$tmp/fraktale/report.md")" != "$(walk_of "$tmp/fraktale_busy/report.md")" ] &&
   grep -q 'random walks of seed 7' "$tmp/fraktale_busy/report.md"; then
  pass "fraktale_busy: --seed 7 gives other walks than the default seed"
else
  fail "fraktale_busy: --seed 7 did not change the walks"
fi

# Each fault and the scenarios it touches. A variant is this program with one change, so its
# report must name exactly those scenarios; any that this program itself fails above are left
# out of the comparison (they are failed there already).
# The random walks are left out too (and not run): which of them a fault shows depends on the
# walks the seed makes; the fixed sequences are aimed at the faults.
baseline=$(not_matching "$tmp/fraktale/report.md" 2>/dev/null | sed 's/:[a-z_]*//g')
baseline="$baseline $(sed -n 's/^| \(walk_[0-9]*\) | .*/\1/p' "$tmp/fraktale/report.md" | tr '\n' ' ')"
ignored=""
for scenario in $baseline; do
  ignored="$ignored $scenario:differs $scenario:not_run $scenario:unfinished"
done
fault() {
  checker_args=(--walks 0)
  expect "fault_$1" "$build/tests/check/fraktale_fault_$1" 1 "$2" "$ignored"
  checker_args=()
}
fault zoom_factor "clicks:differs double_click:differs seq_minimise_restore:differs seq_resize_after_zoom:differs seq_tilt_then_settings:differs seq_zoom_then_settings:differs"
fault colour_formula "menu_beispiel_4:differs menu_fraktale_3:differs seq_minimise_restore:differs seq_resize_after_zoom:differs seq_zoom_then_settings:differs"
fault raster_walk "up_down:differs"
fault generator "figure_2:differs menu_popup1_2:differs seq_figure_box_resize:differs seq_same_item_twice:differs"
# The Escape check chooses the fine raster through its mnemonic too: its pop-up stays open.
fault menu_label "escape_during_drawing:differs menu_fraktale_l:differs seq_zoom_then_settings:differs"
fault grey_factor "menu_fraktale_2:differs"
# The faults that only a sequence shows: from a fresh start the right picture comes.
fault tilt_kept "seq_tilt_then_settings:differs"
fault item_wired "seq_zoom_then_settings:differs"
fault clear_colour "seq_figure_box_resize:differs seq_minimise_restore:differs"
# A start-up picture: the window is black for a moment before the first repaint, and only the
# picture it settles on counts. up_down resizes before its '3', and the set shows there too.
fault startup_picture "first_frame:differs up_down:differs"
# Escape looked for only between pictures: the program ends when the drawing does, long after
# Escape, whatever its speed (its picture is sized from its own time); Escape while idle works.
fault escape_ignored "escape_during_drawing:differs"
if grep -q "^escape_during_drawing *differs *Escape waited for the drawing: colour scheme 3 at [0-9]* x [0-9]* takes the program [0-9]* ms" "$tmp/fault_escape_ignored.log"; then
  pass "fault_escape_ignored: escape_during_drawing says Escape waited for the drawing"
else
  fail "fault_escape_ignored: escape_during_drawing does not say Escape waited for the drawing"
  grep "^escape_during_drawing " "$tmp/fault_escape_ignored.log" | sed 's/^/    /'
fi

# One-line mistakes a student makes. A click whose y is not flipped: every zoom in, and every
# sequence at its first left click.
fault mirrored_click "clicks:differs double_click:differs seq_minimise_restore:differs seq_resize_after_zoom:differs seq_tilt_then_settings:differs seq_zoom_then_settings:differs"
# A viewport kept at the first client size: whatever is drawn after a resize.
fault resize_ignored "seq_figure_box_resize:differs seq_resize_after_zoom:differs seq_tilt_then_settings:differs up_down:differs"
# Palette row 11 a step of blue off: every picture of colour scheme 1 with iteration counts 11 or
# 31, beispiel 2 among them; the coarse raster interpolates its colours, within the tolerance.
fault palette_entry "about_box:differs clicks:differs close_box:differs double_click:differs escape_key:differs info_box:differs key_3:differs menu_beispiel_2:differs menu_fraktale_1:differs menu_fraktale_b:differs menu_fraktale_l:differs menu_fraktale_r:differs seq_figure_box_resize:differs seq_minimise_restore:differs seq_resize_after_zoom:differs seq_tilt_then_settings:differs seq_zoom_then_settings:differs speed:differs up_down:differs"
# An escape radius of 2 on |z|^2: every picture of the set, in every scheme and raster.
fault escape_radius "about_box:differs clicks:differs close_box:differs double_click:differs escape_key:differs info_box:differs key_3:differs menu_beispiel_1:differs menu_beispiel_2:differs menu_beispiel_3:differs menu_beispiel_4:differs menu_fraktale_1:differs menu_fraktale_2:differs menu_fraktale_3:differs menu_fraktale_4:differs menu_fraktale_b:differs menu_fraktale_l:differs menu_fraktale_r:differs menu_fraktale_s:differs seq_figure_box_resize:differs seq_minimise_restore:differs seq_resize_after_zoom:differs seq_same_item_twice:differs seq_tilt_then_settings:differs seq_zoom_then_settings:differs speed:differs up_down:differs"

# Marks by behaviour (the installed rubric): this program earns every point of every behaviour;
# a fault costs its own behaviour alone, however many checks show it: a wrong colour formula the
# colour scheme (the other checks it shows in follow from it), a missing mnemonic the menu bar;
# a wrong geometry is no colour scheme's.
# lost NAME WANT: the behaviours report.json's marks took points from; WANT is the list exactly,
# or "!colour" for any list without a colour scheme.
lost() {
  local got
  got=$(python3 - "$tmp/$1/report.json" <<'PY'
import json, sys
rubric = json.load(open(sys.argv[1]))["rubric"]
lost = [b["id"] for b in rubric["behaviours"] if b["scored"] and b["points"] < b["weight"]]
unscored = [b["id"] for b in rubric["behaviours"] if not b["scored"]]
total = sum(b["points"] for b in rubric["behaviours"] if b["scored"])
assert total == rubric["points"], (total, rubric["points"])
print(" ".join(lost) + ("" if not unscored else " unscored:" + ",".join(unscored)))
PY
)
  if [ "$2" = '!colour' ] && [ -n "$got" ] && [[ "$got" != *colour_scheme* ]]; then
    pass "$1: marks by behaviour: lost $got, no colour scheme"
  elif [ "$got" = "$2" ]; then
    pass "$1: marks by behaviour: lost ${got:-nothing}"
  else
    fail "$1: marks by behaviour: lost '${got}', expected '$2'"
  fi
}
lost fraktale ""
lost fraktale_exe ""
lost fault_colour_formula colour_scheme_3
lost fault_grey_factor colour_scheme_2
lost fault_menu_label menu_bar
# A wrong zoom costs zoom in alone: the sequences that first differ at a left click follow from
# its own check's left click.
lost fault_zoom_factor zoom_in
for geometry in raster_walk generator tilt_kept item_wired; do
  lost "fault_$geometry" '!colour'
done
if python3 - "$tmp/fault_colour_formula/report.json" <<'PY'
import json, sys
rubric = json.load(open(sys.argv[1]))["rubric"]
scheme = next(b for b in rubric["behaviours"] if b["id"] == "colour_scheme_3")
charges = {line["name"]: (line["charge"], line["note"]) for line in scheme["checks"]}
assert charges["menu_fraktale_3"][0] == "costs", charges
assert "where the geometry is right" in charges["menu_fraktale_3"][1], charges
followers = [n for n, (c, note) in charges.items()
             if c == "follows" and note.startswith("follows from Colour scheme 3")]
assert len(followers) == 4, charges
PY
then
  pass "fault_colour_formula: menu_fraktale_3 costs colour scheme 3; the four other checks follow from it"
else
  fail "fault_colour_formula: the checks of the wrong colour formula are not charged as one fault"
fi

# Each one-line mistake costs its own behaviour alone, and the check that costs it has the cause
# its pictures show as its note there and as its help: the other checks follow from it.
lost fault_mirrored_click zoom_in
lost fault_resize_ignored resize
lost fault_palette_entry colour_scheme_1
lost fault_escape_radius default_picture
# cause NAME BEHAVIOUR HINT: in report.json, BEHAVIOUR has one check that costs it, whose note and
# whose help in the results hold HINT, and every other check charged there follows from it.
cause() {
  if python3 - "$tmp/$1/report.json" "$2" "$3" <<'PY'
import json, sys
report, behaviour, hint = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
lines = next(b for b in report["rubric"]["behaviours"] if b["id"] == behaviour)["checks"]
costs = [l for l in lines if l["charge"] == "costs"]
assert len(costs) == 1, lines
assert hint in costs[0]["note"], costs[0]
help = next(r for r in report["results"] if r["name"] == costs[0]["name"])["cause"]["help"]
assert hint in help, help
others = [l for l in lines if l["verdict"] == "differs" and l is not costs[0]]
assert all(l["charge"] == "follows" for l in others), others
PY
  then
    pass "$1: $2 is charged once, with the hint \"$3\""
  else
    fail "$1: $2 is not charged once with the hint \"$3\""
    grep "^  $2, " "$tmp/$1.log" | sed 's/^/    /'
  fi
}
cause fault_mirrored_click zoom_in "the zoomed picture is the right one mirrored top to bottom: the click's y grows downwards on the screen"
cause fault_resize_ignored resize "the picture is drawn at 300 x 275, an earlier client size, from the bottom left of the client area of"
cause fault_palette_entry colour_scheme_1 "in colour scheme 1: (160, 160, 164) shown as (160, 160, 165)"
cause fault_escape_radius default_picture "the iteration counts are wrong in every colour scheme (key_3, menu_fraktale_1, menu_fraktale_2, menu_fraktale_3, menu_fraktale_4)"

# A differing sequence names its step and the steps before it, as a person would make them.
step_named() {
  if grep -q "^$2 *differs *step $3" "$tmp/fault_$1.log"; then
    pass "fault_$1: $2 names step $3"
  else
    fail "fault_$1: $2 does not name step $3"
    grep "^$2 " "$tmp/fault_$1.log" | sed 's/^/    /'
  fi
}
step_named item_wired seq_zoom_then_settings "11 of 20 (Alt+F, 'b' (mittlere Rasterung und bunt)), after '3', a left click at (100, 80)"
step_named tilt_kept seq_tilt_then_settings "4 of 13 (Alt+F, 'b' (mittlere Rasterung und bunt)), after '3', 'Up', 'Up'"
step_named clear_colour seq_figure_box_resize "4 of 8 (a resize to 320 x 240), after '1', '1', Alt+H, 'i' (the Info box)"
# On X a restored window gets its size again: with the clear colour lost there, the star shows
# on black as before, and the report says the picture never changed.
if grep -q "^seq_minimise_restore *differs *step 2 of 6 (minimise and restore), after '1': the picture never changed" "$tmp/fault_clear_colour.log"; then
  pass "fault_clear_colour: seq_minimise_restore says the picture never changed"
else
  fail "fault_clear_colour: seq_minimise_restore does not say the picture never changed"
fi

# A picture still being drawn at its limit did not finish, with the CPU time it took; that is no
# wrong picture. Only '3' after the two scenarios that set the run up.
checker_args=(--only key_3 --walks 0)
expect slow_medium "$build/tests/check/fraktale_fault_slow_medium" 1 "key_3:unfinished"
checker_args=()
if grep -q "^key_3 *did not finish *did not finish within [0-9]* s after '3': .* (it used [0-9.]* s of CPU time" "$tmp/slow_medium.log"; then
  pass "slow_medium: key_3 did not finish, with the CPU time it used"
else
  fail "slow_medium: key_3 does not say that it did not finish, with the CPU time"
  grep "^key_3 " "$tmp/slow_medium.log" | sed 's/^/    /'
fi

# The pictures of a differing scenario: readable PNGs of the client's size, linked from the report.
pictures_ok=1
for kind in expected program difference; do
  file="$tmp/fault_zoom_factor/clicks-$kind.png"
  size=$(timeout 20 identify -format '%wx%h' "$file" 2>/dev/null)
  [ "$size" = "300x275" ] || { pictures_ok=0; echo "    $file: '$size', expected 300x275"; }
  grep -qF "(clicks-$kind.png)" "$tmp/fault_zoom_factor/report.md" || pictures_ok=0
done
# Differing pixels are bright magenta in the difference picture, and only there.
magenta=$(timeout 20 convert "$tmp/fault_zoom_factor/clicks-difference.png" -fill black \
  +opaque '#FF00FF' -fill white -opaque '#FF00FF' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
reported=$(sed -n 's/^| clicks | .*(\([0-9]*\) of [0-9]*) differ.*/\1/p' "$tmp/fault_zoom_factor/report.md")
if [ "$pictures_ok" = 1 ] && [ -n "$reported" ] && [ "$magenta" = "$reported" ]; then
  pass "fault_zoom_factor: three PNGs for clicks; $magenta magenta pixels, as many as the report counts"
else
  fail "fault_zoom_factor: the pictures of clicks (magenta $magenta, reported ${reported:-nothing})"
fi

scenarios=$(sed -n 's/^| \([a-z0-9_]*\) | .* | \*\*.*/\1:not_run/p' "$tmp/fraktale/report.md" | sort | tr '\n' ' ' | sed 's/ $//')
expect exits_at_once "$here/exits_at_once.sh" 2 "$scenarios"
if grep -q 'first_frame *could not be run *the program ended (exit code 3)' "$tmp/exits_at_once.log"; then
  pass "exits_at_once: the report says how it ended"
else
  fail "exits_at_once: the report does not say \"the program ended (exit code 3)\""
fi
pid_file="$tmp/no_window.pid"
FRAKTALE_CHECK_TEST_PID_FILE="$pid_file" expect no_window "$here/no_window.sh" 2 "$scenarios"
if grep -q 'first_frame *could not be run *no window titled' "$tmp/no_window.log"; then
  pass "no_window: the report says that no window came"
else
  fail "no_window: the report does not say that no window came"
fi
# The sandbox's clean environment keeps the test's variable from the program (and the pid file
# would be out of its reach); that the program was ended, leftovers saw above.
if [ ! -e "$pid_file" ] && grep -q 'first_frame *could not be run *no window titled' "$tmp/no_window.log"; then
  pass "no_window: the program ran without the checker's environment and was ended"
else
  fail "no_window: the program saw the checker's environment"
fi

# interrupt NAME PROGRAM: SIGINT once the scenarios run; nothing may remain.
interrupt() {
  local name=$1 program=$2 log="$tmp/$1.log" pid rc
  "$checker" "$program" --out "$tmp/$name" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    grep -q 'key_3 \.\.\.' "$log" && break
    sleep 0.1
  done
  kill -INT "$pid"
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "$name: the checker did not end within 30 s of SIGINT"
  fi
  wait "$pid"
  rc=$?
  if [ "$rc" = 130 ] && grep -q 'key_3 \.\.\.' "$log"; then
    pass "$name: interrupted during the scenarios, exit code 130"
  else
    fail "$name: exit code $rc after SIGINT (expected 130, during the scenarios)"
    tail -5 "$log" | sed 's/^/    /'
  fi
  leftovers "$name" "$log"
  if pgrep -f -x "$program" >/dev/null; then
    fail "$name: the program still runs"
  fi
}
interrupt interrupted "$build/fraktale"
interrupt interrupted_exe "$exe"

echo "test_check: $passed passed, $failed failed"
[ "$failed" = 0 ]
