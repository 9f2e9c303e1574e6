# shellcheck shell=bash
# Runs the stages of a test run, some side by side, and reports each: sourced by script/test.
#
#   stages_init LOG_DIR        a fresh folder for the logs (LOG_DIR/NAME.log) and the results
#   stage NAME COMMAND...      runs COMMAND, its output into NAME.log; says when it starts and how
#                              it ended, and on a failure shows why: the log's failure lines and
#                              its last lines. Returns COMMAND's exit code.
#   stage_after NAME NEEDS... -- COMMAND...
#                              the same once every stage in NEEDS passed; otherwise NAME is
#                              recorded as not run, naming the stage that did not pass
#   stage_skip NAME REASON     records NAME as left out on purpose, with the reason; it counts
#                              neither as passed nor as failed, and the report shows it
#   stage_lane COMMAND...      runs COMMAND (a function of stages, one after the other) beside
#                              the other lanes, in a process group of its own
#   stages_wait                waits for every lane; Ctrl-C or SIGTERM ends every lane with all
#                              it started, reports, and exits 130
#   stages_report              one line a stage in the order started, the plain count line, each
#                              failed stage's failure lines again, and exit code 0 only if every
#                              stage passed
#
# A failing stage ends nothing else: the stages that do not need it still run, so that one
# failure hides no other. The results live in files, which a lane can write and the parent read.

stages_dir=
stage_lanes=()
stages_interrupted=

stages_init() {
  stages_dir=$1
  rm -rf "$stages_dir"
  mkdir -p "$stages_dir"
  : >"$stages_dir/order"
  # From here on an interrupt ends every lane started, also one that comes while they start.
  trap _stages_interrupted INT TERM
}

stage_lane() {
  # Job control, only while the lane starts, puts it in a process group of its own, so that an
  # interrupt can end the whole of it; off again, the shell prints no line as each lane ends.
  set -m
  (
    set +e
    "$@"
  ) &
  stage_lanes+=("$!")
  set +m
}

# Every process below PID, children first: `timeout` puts itself in a process group of its own,
# so a stage under it is not in its lane's group.
_stage_descendants() {
  local child
  for child in $(ps -e -o pid=,ppid= | awk -v p="$1" '$2 == p { print $1 }'); do
    _stage_descendants "$child"
    echo "$child"
  done
}

_stages_interrupted() {
  local pid all=()
  trap - INT TERM
  stages_interrupted=1
  for pid in "${stage_lanes[@]}"; do
    mapfile -t -O "${#all[@]}" all < <(_stage_descendants "$pid")
  done
  for pid in "${stage_lanes[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  [ ${#all[@]} -eq 0 ] || kill -TERM "${all[@]}" 2>/dev/null || true
  # The shell's own "Terminated" line for each lane says nothing the report does not.
  { wait; } 2>/dev/null
  _stage_say "interrupted: every lane ended"
  stages_report || true
  exit 130
}

_stage_say() { printf 'test: %s\n' "$*"; }

# _stage_record NAME RESULT SECONDS [DETAIL]
_stage_record() {
  printf '%s\t%s\t%s\n' "$2" "$3" "${4:-}" >"$stages_dir/$1.result"
}

# _stage_hits LOG COUNT: the last COUNT lines of a failed log that name a failure.
_stage_hits() {
  grep -nE '(^|[^A-Za-z])(FAIL|FAILED|Failed|failed|error:|Error:|ERROR|not ok)' "$1" |
    grep -vE '0 failed|, 0 tests failed| 0 failed' | tail -n "$2"
}

# The lines of a failed log that say why, then how it ended.
_stage_cause() {
  local log=$1 hits
  hits=$(_stage_hits "$log" 15)
  if [ -n "$hits" ]; then
    echo "  lines of $log that name a failure:"
    printf '%s\n' "$hits" | cut -c1-300 | sed 's/^/    /'
  fi
  echo "  the last 30 lines of $log:"
  tail -n 30 "$log" | cut -c1-300 | sed 's/^/    /'
}

stage() {
  local name=$1 log rc started seconds last
  shift
  log=$stages_dir/$name.log
  echo "$name" >>"$stages_dir/order"
  _stage_say "$name: started ($*)"
  started=$(date +%s)
  rc=0
  "$@" </dev/null >"$log" 2>&1 || rc=$?
  seconds=$(($(date +%s) - started))
  if [ "$rc" = 0 ]; then
    last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-160)
    _stage_record "$name" passed "$seconds" "$last"
    _stage_say "$name: passed in $seconds s${last:+ ($last)}"
  else
    _stage_record "$name" failed "$seconds" "exit code $rc"
    { _stage_say "$name: FAILED after $seconds s (exit code $rc)"; _stage_cause "$log"; } >&2
  fi
  return "$rc"
}

stage_after() {
  local name=$1 need result
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    need=$1
    shift
    result=$(cut -f1 "$stages_dir/$need.result" 2>/dev/null || echo "not run")
    if [ "$result" != passed ]; then
      echo "$name" >>"$stages_dir/order"
      _stage_record "$name" "not run" 0 "needs $need, which ${result/not run/did not run}"
      _stage_say "$name: not run: it needs $need, which ${result/not run/did not run}" >&2
      return 1
    fi
  done
  [ "${1:-}" = -- ] && shift
  stage "$name" "$@"
}

stage_skip() {
  echo "$1" >>"$stages_dir/order"
  _stage_record "$1" skipped 0 "$2"
  _stage_say "$1: skipped: $2"
}

stages_wait() {
  # Each lane reports its own stages; their exit codes are read from the results.
  wait "${stage_lanes[@]}" || true
  trap - INT TERM
}

stages_report() {
  local name result seconds detail passed=0 failed=0 notrun=0 skipped=0 width=0
  while IFS= read -r name; do [ ${#name} -gt "$width" ] && width=${#name}; done <"$stages_dir/order"
  _stage_say "the stages:"
  while IFS= read -r name; do
    if [ -f "$stages_dir/$name.result" ]; then
      IFS=$'\t' read -r result seconds detail <"$stages_dir/$name.result"
    else
      if [ -n "$stages_interrupted" ]; then
        result=interrupted seconds="?" detail="ended by the interrupt"
      else
        result="did not end" seconds="?" detail="no result was recorded"
      fi
    fi
    case "$result" in
      passed) passed=$((passed + 1)) ;;
      skipped) skipped=$((skipped + 1)) ;;
      "not run") notrun=$((notrun + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
    printf '  %-*s  %-8s %6s s  %s\n' "$width" "$name" "$result" "$seconds" "$detail"
  done <"$stages_dir/order"
  # Stages that could not run count as failed: the run did not test what they test.
  local skips=""
  [ "$skipped" = 0 ] || skips=", $skipped skipped"
  echo "stages: $passed passed, $((failed + notrun)) failed$skips"
  if [ $((failed + notrun)) -gt 0 ]; then
    # Once more at the end, where a log cut in the middle still shows them.
    while IFS= read -r name; do
      [ "$(cut -f1 "$stages_dir/$name.result" 2>/dev/null)" = failed ] || continue
      [ -f "$stages_dir/$name.log" ] || continue
      echo "  why $name failed:"
      _stage_hits "$stages_dir/$name.log" 8 | cut -c1-200 | sed 's/^/    /'
    done <"$stages_dir/order"
    _stage_say "FAILED: $(while IFS= read -r name; do
      r=$(cut -f1 "$stages_dir/$name.result" 2>/dev/null || echo x)
      [ "$r" = passed ] || [ "$r" = skipped ] || printf '%s ' "$name"
    done <"$stages_dir/order")(logs in $stages_dir)" >&2
    return 1
  fi
  return 0
}
