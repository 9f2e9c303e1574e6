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
(
  set +e
  stage early broken
  stage_after late early -- fine late "$2"
  stage independent fine independent "$2"
) &
(
  set +e
  stage beside fine beside "$2"
) &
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
expect_line "the last line names the stages that did not pass" '^test: FAILED: (early late|late early) \(logs in ' "$tmp/out"
[ -s "$tmp/logs/early.log" ] && grep -q 'planted failure' "$tmp/logs/early.log" &&
  pass "the failed stage's whole output is in its log" || fail "no log of the failed stage"

# A run of passing stages exits 0.
cat >"$tmp/ok.sh" <<'RUN'
set -euo pipefail
. "$1/script/lib/stages.sh"
stages_init "$2/logs-ok"
set +e
stage one true
stage_after two one -- true
set -e
stages_report
RUN
code=0
bash "$tmp/ok.sh" "$root" "$tmp" >"$tmp/out-ok" 2>&1 || code=$?
[ "$code" = 0 ] && pass "a run whose stages all pass exits 0" ||
  { fail "exit code $code for passing stages"; sed 's/^/    /' "$tmp/out-ok"; }
expect_line "and counts them" '^stages: 2 passed, 0 failed$' "$tmp/out-ok"

echo "test_stages: $passed passed, $failed failed"
[ "$failed" = 0 ]
