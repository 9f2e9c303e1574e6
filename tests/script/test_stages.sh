#!/usr/bin/env bash
# script/test's stage runner on stages of our own: a stage that fails early hides nothing, the
# stages that need it are named as not run, every other one still runs, its cause is shown, and
# the run ends non-zero naming the stages that did not pass.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-stages.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

# expect_line DESCRIPTION PATTERN FILE: a line of FILE matches the extended regular expression.
expect_line() {
  if grep -qE -- "$2" "$3"; then pass "$1"; else fail "$1: no line /$2/ in:"; sed 's/^/    /' "$3"; fi
}

# A run of two lanes: lane 1 has a failing first stage and a stage that needs it; lane 2 runs
# beside it and passes. A file marks that lane 2's stage really ran.
cat >"$tmp/run.sh" <<'RUN'
set -euo pipefail
. "$1/script/lib/stages.sh"
stages_init "$2/logs"
broken() { echo "compiling"; echo "error: planted failure in the build"; echo "more output"; return 3; }
fine() { echo "ran" >"$2/$1"; echo "7 passed, 0 failed"; }
first() {
  stage early broken
  stage_after late early -- fine late "$1"
  stage independent fine independent "$1"
}
stage_lane first "$2"
stage_lane stage beside fine beside "$2"
stages_wait
stages_report
RUN
code=0
bash "$tmp/run.sh" "$root" "$tmp" >"$tmp/out" 2>&1 || code=$?

[ "$code" = 1 ] && pass "a run with a failed stage exits 1" || fail "exit code $code, not 1"
[ -f "$tmp/independent" ] && pass "a stage after the failed one in its lane still runs" ||
  fail "the independent stage did not run"
[ -f "$tmp/beside" ] && pass "the stage beside it in another lane runs" ||
  fail "the other lane's stage did not run"
[ ! -f "$tmp/late" ] && pass "a stage that needs the failed one does not run" ||
  fail "the stage that needs the failed one ran"
expect_line "the failure names its stage and exit code" '^test: early: FAILED after [0-9]+ s \(exit code 3\)' "$tmp/out"
expect_line "the failure shows the line that says why" 'error: planted failure in the build' "$tmp/out"
expect_line "the failure shows the log's last lines" '^    more output$' "$tmp/out"
expect_line "the stage that needs it says which one it needed" '^test: late: not run: it needs early, which failed' "$tmp/out"
expect_line "the report's row of the failed stage" '^  early +failed +[0-9]+ s  exit code 3$' "$tmp/out"
expect_line "the report's row of the stage not run" '^  late +not run +0 s  needs early, which failed$' "$tmp/out"
expect_line "the report's row of a passed stage, with its last line" '^  beside +passed +[0-9]+ s  7 passed, 0 failed$' "$tmp/out"
expect_line "the count line counts a stage not run as failed" '^stages: 2 passed, 2 failed$' "$tmp/out"
# The cause once more after the count line, where a log cut in the middle still shows it.
after_count=$(sed -n '/^stages: /,$p' "$tmp/out")
if grep -qE '^    [0-9]+:error: planted failure in the build$' <<<"$after_count"; then
  pass "the report repeats the failed stage's failure lines after the count line"
else
  fail "no failure line of the failed stage after the count line:"
  sed 's/^/    /' "$tmp/out"
fi
expect_line "the last line names the stages that did not pass" '^test: FAILED: (early late|late early) \(logs in ' "$tmp/out"
[ -s "$tmp/logs/early.log" ] && grep -q 'planted failure' "$tmp/logs/early.log" &&
  pass "the failed stage's whole output is in its log" || fail "no log of the failed stage"

# Ctrl-C while a stage runs: every lane ends with what it started, the run reports and exits 130.
cat >"$tmp/long.sh" <<'RUN'
echo $$ >"$1"
exec sleep 300
RUN
cat >"$tmp/interrupt.sh" <<'RUN'
set -euo pipefail
. "$1/script/lib/stages.sh"
stages_init "$2/logs-int"
stage_lane stage long bash "$2/long.sh" "$2/long.pid"
# A stage under timeout, which makes a process group of its own.
stage_lane stage timed timeout 300 bash "$2/long.sh" "$2/timed.pid"
stage_lane stage short true
stages_wait
stages_report
RUN
# A job started with & ignores SIGINT; the runner gets it back, as from a terminal.
env --default-signal=INT bash "$tmp/interrupt.sh" "$root" "$tmp" >"$tmp/out-int" 2>&1 &
runner=$!
for _ in $(seq 600); do [ -s "$tmp/long.pid" ] && [ -s "$tmp/timed.pid" ] && break; sleep 0.05; done
if [ -s "$tmp/long.pid" ] && [ -s "$tmp/timed.pid" ]; then
  kill -INT "$runner"
  code=0
  # Bounded: the runner must end long before the stage's 300 s.
  for _ in $(seq 600); do kill -0 "$runner" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$runner" 2>/dev/null; then
    fail "the runner still runs 30 s after SIGINT"
    kill -KILL "$runner" 2>/dev/null
  fi
  wait "$runner" || code=$?
  [ "$code" = 130 ] && pass "an interrupted run exits 130" || fail "an interrupted run exits $code"
  # Ended: gone, or a zombie its new parent has not reaped yet; the signal may take a moment.
  running() { [ -e "/proc/$1" ] && [ "$(sed 's/^.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
  for which in long timed; do
    left=$(cat "$tmp/$which.pid")
    for _ in $(seq 200); do running "$left" || break; sleep 0.05; done
    if running "$left"; then
      fail "the interrupted stage $which's process $left still runs"
      kill -KILL "$left"
    else
      pass "the interrupted stage $which's process ended with the run"
    fi
  done
  expect_line "the interrupted run still reports its stages" '^  long +interrupted +\? s  ended by the interrupt$' "$tmp/out-int"
else
  fail "the long stage did not start"
  kill -KILL "$runner" 2>/dev/null
fi

# A run of passing stages exits 0.
cat >"$tmp/ok.sh" <<'RUN'
set -euo pipefail
. "$1/script/lib/stages.sh"
stages_init "$2/logs-ok"
both() { stage one true; stage_after two one -- true; }
stage_lane both
stages_wait
stages_report
RUN
code=0
bash "$tmp/ok.sh" "$root" "$tmp" >"$tmp/out-ok" 2>&1 || code=$?
[ "$code" = 0 ] && pass "a run whose stages all pass exits 0" ||
  { fail "exit code $code for passing stages"; sed 's/^/    /' "$tmp/out-ok"; }
expect_line "and counts them" '^stages: 2 passed, 0 failed$' "$tmp/out-ok"

# A stage left out on purpose: the run still passes, and the report shows it with its reason.
cat >"$tmp/skip.sh" <<'RUN'
set -euo pipefail
. "$1/script/lib/stages.sh"
stages_init "$2/logs-skip"
lane() { stage one true; stage_skip other "2 cores: run it on its own"; }
stage_lane lane
stages_wait
stages_report
RUN
code=0
bash "$tmp/skip.sh" "$root" "$tmp" >"$tmp/out-skip" 2>&1 || code=$?
[ "$code" = 0 ] && pass "a run with a skipped stage and no failure exits 0" ||
  { fail "exit code $code with a skipped stage"; sed 's/^/    /' "$tmp/out-skip"; }
expect_line "the skip is said when it happens" '^test: other: skipped: 2 cores: run it on its own$' "$tmp/out-skip"
expect_line "the report's row of the skipped stage" '^  other +skipped +0 s  2 cores: run it on its own$' "$tmp/out-skip"
expect_line "the count line counts it apart" '^stages: 1 passed, 0 failed, 1 skipped$' "$tmp/out-skip"

echo "test_stages: $passed passed, $failed failed"
[ "$failed" = 0 ]
