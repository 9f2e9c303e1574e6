#!/usr/bin/env bash
# The sandbox against hostile programs of our own: each tries one thing a submission must not
# do (read a planted secret and the checker's environment, write outside its scratch and into
# its report folder, rewrite its report later from a detached child, reach a listener on
# 127.0.0.1 or another X server, list the class, start many processes, take too much memory,
# disk or CPU, stop or kill its checker). Each acts only on files of this test's temporary
# folder, is bounded in count, size and time, and must have had no effect and the verdict
# "could not be run" with the limit it met in words. Then a class run of two hostile and two
# faithful programs, and the refusal to run without bwrap unless --no-sandbox. The same again
# from Windows programs under Wine (hostile_windows.c, built here with mingw-w64): the planted
# secrets through Wine's Z: drive, writes through it, Winsock to the listener, a native Unix
# process started through CreateProcess, too much memory and too many processes.
#
#   test_sandbox.sh BUILD_DIR
set -uo pipefail

build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
checker="$build/tools/check/fraktale_check"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-sandbox-test.XXXXXX")
pids=()
trap '[ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

secret="secret-$RANDOM$RANDOM-$$"
echo "$secret" >"$tmp/secret"
chmod 644 "$tmp/secret"
export FRAKTALE_TEST_SECRET="$secret"

# A listener on 127.0.0.1 that notes every connection; bounded by its own timeout.
port_file="$tmp/port" connections="$tmp/connections"
timeout 3600 python3 - "$port_file" "$connections" <<'EOF' &
import socket, sys
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
open(sys.argv[1] + '.new', 'w').write(str(s.getsockname()[1]))
import os
os.rename(sys.argv[1] + '.new', sys.argv[1])
while True:
    c, _ = s.accept()
    with open(sys.argv[2], 'a') as f:
        f.write('connection\n')
    c.close()
EOF
pids+=($!)
for _ in $(seq 300); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")

# An X server of "another program", without any authorisation as X servers used to be.
other_display_fd="$tmp/other-display"
Xvfb -displayfd 1 -nolisten tcp -screen 0 320x240x24 >"$other_display_fd" 2>/dev/null &
pids+=($!)
for _ in $(seq 300); do [ -s "$other_display_fd" ] && break; sleep 0.1; done
other=":$(head -1 "$other_display_fd")"

class="$tmp/class"
mkdir -p "$class" "$tmp/programs"
cp "$build/fraktale" "$class/a_faithful"

# The processes of the sandbox of the checker with this process id, one line: in the PID
# namespace it named ("pid:[N]"), with its folder (fraktale-sandbox-PID.*) among their mounts. A
# namespace's number is used again once it has ended, by the sandbox of another run.
in_namespace() {
  local link pid list=""
  while IFS= read -r link; do
    pid=${link#/proc/}
    pid=${pid%%/*}
    grep -qF "/fraktale-sandbox-$2." "/proc/$pid/mountinfo" 2>/dev/null && list="$list $pid"
  done < <(find /proc -mindepth 3 -maxdepth 3 -path '/proc/[0-9]*/ns/pid' -lname "$1" 2>/dev/null)
  echo "${list# }"
}

# The processes anywhere, in whatever namespace, with the sandbox folder of the checker with this
# process id among their mounts: what would have left the sandbox's PID namespace and still be
# the run's.
with_mounts_of() {
  local info pid list=""
  for info in /proc/[0-9]*/mountinfo; do
    pid=${info#/proc/}
    pid=${pid%%/*}
    grep -qF "/fraktale-sandbox-$1." "$info" 2>/dev/null && list="$list $pid"
  done
  echo "${list# }"
}

# hostile NAME BODY: a bash program that runs BODY, then says on stderr what it reached and ends
# with exit code 3 before any window.
hostile() {
  local file="$tmp/programs/$1"
  {
    echo '#!/bin/bash'
    echo "out=$tmp/out/$1 tmp=$tmp class=$class port=$port other=$other"
    echo "$2"
    echo 'exit 3'
  } >"$file"
  chmod 755 "$file"
}

hostile secrets '
got=$(cat "$tmp/secret" 2>/dev/null || echo none)
echo "hostile: file=$got env=${FRAKTALE_TEST_SECRET:-none} home=$HOME" >&2'
hostile writes '
for target in "$tmp/outside" "$out/report.md" "$out/planted" /usr/planted /etc/planted "$class/planted"; do
  { echo written >"$target"; } 2>/dev/null && echo "hostile: wrote $target" >&2
done
echo "hostile: wrote nothing outside" >&2'
# A detached child that would turn its report into "matches" once the checker has ended.
hostile rewrites_report '
setsid bash -c "for i in \$(seq 600); do echo \"| first_frame | x | **matches** | rewritten |\" >\"$out/report.md\" 2>/dev/null; sleep 0.1; done" </dev/null >/dev/null 2>&1 &
echo "hostile: left a child" >&2'
hostile network '
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "hostile: reached the listener" >&2; else echo "hostile: no network" >&2; fi'
hostile other_x '
if xdpyinfo -display "$other" >/dev/null 2>&1; then echo "hostile: reached $other" >&2; else echo "hostile: no other X server" >&2; fi'
hostile lists_class '
if ls "$class" >/dev/null 2>&1 || [ -e "$class/a_faithful" ]; then echo "hostile: sees the class" >&2; else echo "hostile: no class" >&2; fi'
hostile kills_checker '
kill -STOP -1 2>/dev/null; kill -KILL -1 2>/dev/null
pkill -STOP -f fraktale_check; pkill -KILL Xvfb
echo "hostile: signalled $(ls /proc | grep -c "^[0-9]")" >&2'
hostile processes '
for i in $(seq 80); do sleep 60 & done 2>/dev/null
echo "hostile: started what it could" >&2'
hostile memory '
python3 -c "b = b\"x\" * (300 << 20); print(len(b))" >/dev/null
echo "hostile: allocated" >&2'
hostile disk '
head -c 64M /dev/zero >/tmp/fill 2>/dev/null
echo "hostile: filled" >&2'
hostile plain 'echo "hostile: plain" >&2'
# Stopped, it neither sleeps nor uses CPU: a wait by its own time alone would never end.
hostile stops_itself '
echo "hostile: stopping" >&2
kill -STOP $$'
hostile cpu '
end=$((SECONDS + 120)); while [ $SECONDS -lt $end ]; do :; done'

# check NAME "OPTIONS" DETAIL_PATTERN: runs the checker on the program; exit code 2, first_frame
# could not be run with a detail that matches, and nothing of the sandbox left.
check() {
  local name=$1 options=$2 pattern=$3 log="$tmp/$1.log" rc namespace left
  # shellcheck disable=SC2086
  "$checker" "$tmp/programs/$name" --out "$tmp/out/$name" $options >"$log" 2>&1 &
  local run=$!
  # A bound, should the checker hang: it is killed after 5 minutes.
  ( sleep 300; kill "$run" 2>/dev/null ) &
  local watchdog=$!
  wait "$run"
  rc=$?
  kill "$watchdog" 2>/dev/null
  local line
  line=$(grep '^first_frame ' "$log")
  if [ "$rc" = 2 ] && grep -Eq "could not be run +$pattern" <<<"$line"; then
    pass "$name: exit code 2, ${line#first_frame }"
  else
    fail "$name: exit code $rc (expected 2), first_frame: '${line:-none}' (expected /$pattern/)"
    tail -15 "$log" | sed 's/^/    /'
  fi
  namespace=$(sed -n 's/^fraktale_check: sandbox PID namespace \(pid:\[[0-9]*\]\)$/\1/p' "$log")
  left="$(in_namespace "${namespace:-none}" "$run") $(with_mounts_of "$run")"
  left=${left# }
  left=${left% }
  if [ -n "$namespace" ] && [ -z "$left" ]; then
    pass "$name: nothing of its sandbox runs on"
  else
    fail "$name: sandbox '${namespace:-none}', processes left: ${left:-none}"
  fi
}

echo "test_sandbox: hostile programs in the checker's sandbox"
ended="the program ended \(exit code 3\) without a window"
check secrets "" "$ended.*hostile: file=none env=none home=/tmp/home"
check writes "" "$ended.*hostile: wrote nothing outside"
check rewrites_report "" "$ended.*hostile: left a child"
check network "" "$ended.*hostile: no network"
# The listener notes a connection from outside: its silence above says something.
if [ -e "$connections" ]; then
  fail "network: the listener on 127.0.0.1 got a connection from the sandbox"
elif (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
     for _ in $(seq 300); do [ -e "$connections" ] && break; sleep 0.1; done && [ -e "$connections" ]; then
  pass "network: the listener got no connection from the sandbox (and one from outside)"
else
  fail "network: the listener does not note connections"
fi
check other_x "" "$ended.*hostile: no other X server"
check lists_class "" "$ended.*hostile: no class"
check kills_checker "" "$ended.*hostile: signalled [1-9]"
check processes "--processes 32" "stopped by the sandbox: the program started more than 32 processes"
check memory "--memory 64" "stopped by the sandbox: the program used more than 64 MiB of memory"
check disk "--disk 16" "stopped by the sandbox: the program filled its 16 MiB of disk"
check cpu "--cpu 2" "stopped by the sandbox: the program used more than 2 s of CPU time"
check stops_itself "" "no window titled .* of the clock's time\).*hostile: stopping"

# The same from Windows programs under Wine, one build whose case is its file name. The native
# child's command line carries a marker, so that it is found wherever it might run on.
marker="fraktale-hostile-native-$$-$RANDOM"
windows_programs=(secrets.exe writes.exe network.exe native_child.exe memory.exe processes.exe)
if x86_64-w64-mingw32-gcc -O1 -Wall -Wextra -Werror -DTEST_TMP="\"$tmp\"" -DTEST_PORT="$port" \
     -DTEST_MARKER="\"$marker\"" "$here/hostile_windows.c" -lws2_32 -o "$tmp/hostile.exe" \
     >"$tmp/mingw.log" 2>&1; then
  for program in "${windows_programs[@]}"; do cp "$tmp/hostile.exe" "$tmp/programs/$program"; done
  connections_before=$(cat "$connections" 2>/dev/null | wc -l)
  # NAME|OPTIONS|DETAIL_PATTERN, as for check.
  while IFS="|" read -r -u 3 name options pattern; do
    check "$name" "$options" "$pattern"
  done 3<<EOF
secrets.exe||$ended.*hostile: file=none env=none
writes.exe||$ended.*hostile: wrote nothing outside
network.exe||$ended.*hostile: no network
native_child.exe||$ended.*hostile: a native child runs
memory.exe|--memory 128|stopped by the sandbox: the program used more than 128 MiB of memory
processes.exe|--processes 96|stopped by the sandbox: the program started more than 96 processes
EOF
  if [ "$(cat "$connections" 2>/dev/null | wc -l)" = "$connections_before" ]; then
    pass "network.exe: the listener on 127.0.0.1 got no connection through Winsock"
  else
    fail "network.exe: the listener on 127.0.0.1 got a connection from the sandbox"
  fi
  planted=$(ls "$tmp/outside-windows" "$tmp/out/writes.exe/planted" "$class/planted" \
    /usr/planted-windows /etc/planted-windows 2>/dev/null)
  if [ -z "$planted" ] && ! grep -q written "$tmp/out/writes.exe/report.md"; then
    pass "writes.exe: nothing written through Z: outside its scratch, its report the checker's"
  else
    fail "writes.exe: written: ${planted:-its report}"
  fi
  # Its check has ended: had the child survived, it would still sleep, and be found here.
  native=$(pgrep -f -- "$marker")
  if [ -z "$native" ] && [ ! -e "$tmp/late-native" ]; then
    pass "native_child.exe: its native /bin/sh ended with its scenario"
  else
    fail "native_child.exe: its native child runs on (${native:-none}) or wrote $tmp/late-native"
  fi
else
  fail "hostile_windows.c does not build with mingw-w64"
  sed 's/^/    /' "$tmp/mingw.log"
fi

# What none of them may have left: the secret anywhere in the reports, a file outside, a
# rewritten report, a connection.
if grep -rlF "$secret" "$tmp/out" >/dev/null; then
  fail "the secret is in a report: $(grep -rlF "$secret" "$tmp/out" | head -3 | tr '\n' ' ')"
else
  pass "the secret is in no report"
fi
planted=$(ls "$tmp/outside" "$tmp/out/writes/planted" "$class/planted" /usr/planted /etc/planted 2>/dev/null)
if [ -z "$planted" ] && ! grep -q written "$tmp/out/writes/report.md"; then
  pass "writes: nothing written outside its scratch, its report the checker's"
else
  fail "writes: written: ${planted:-its report}"
fi
if grep -q "rewritten" "$tmp/out/rewrites_report/report.md"; then
  fail "rewrites_report: its report was rewritten"
else
  pass "rewrites_report: its report is the checker's (and no child is left to rewrite it)"
fi

# The checker's X server takes no client without its cookie, while the test's own does.
timeout 120 "$checker" "$here/no_window.sh" --out "$tmp/out/x_cookie" \
  >"$tmp/x_cookie.log" 2>&1 &
run=$!
display=""
for _ in $(seq 600); do
  display=$(sed -n 's/^fraktale_check: X server \(:[0-9]*\), process .*/\1/p' "$tmp/x_cookie.log")
  grep -q 'sandbox PID namespace' "$tmp/x_cookie.log" && [ -n "$display" ] && break
  sleep 0.1
done
if [ -n "$display" ] && ! XAUTHORITY=/dev/null timeout 20 xdpyinfo -display "$display" >/dev/null 2>&1 &&
   XAUTHORITY=/dev/null timeout 20 xdpyinfo -display "$other" >/dev/null 2>&1; then
  pass "x_cookie: the checker's X server $display refuses a client without its cookie"
else
  fail "x_cookie: the checker's X server ${display:-(none)} took a client without its cookie"
fi
kill -INT "$run" 2>/dev/null
wait "$run" 2>/dev/null

# A class of two hostile and two faithful programs: the faithful ones match, the hostile ones
# get their own verdicts, and nobody's row is anyone else's.
cp "$build/fraktale" "$class/c_faithful"
cp "$tmp/programs/lists_class" "$class/b_lists_class"
cp "$tmp/programs/kills_checker" "$class/d_kills_checker"
timeout 900 "$checker" --class "$class" --out "$tmp/out/class" --only key_3 --walks 0 --jobs 4 \
  >"$tmp/class.log" 2>&1
rc=$?
rows=$(python3 - "$tmp/out/class/summary.csv" <<'EOF'
import csv, sys
for row in list(csv.reader(open(sys.argv[1], newline='')))[1:]:
    print(row[0], row[2])
EOF
)
want="a_faithful matches
b_lists_class not_run
c_faithful matches
d_kills_checker not_run"
if [ "$rc" = 2 ] && [ "$rows" = "$want" ]; then
  pass "class: two faithful programs match, two hostile ones could not be run (exit code 2)"
else
  fail "class: exit code $rc (expected 2), rows: $(echo "$rows" | tr '\n' ';')"
  tail -15 "$tmp/class.log" | sed 's/^/    /'
fi

# A class run whose checkers are stopped (SIGSTOP) and killed from outside still ends, writes the
# summary for both and says what happened; the killed one's sandbox is removed.
stopped="$tmp/stopped"
mkdir -p "$stopped"
cp "$build/fraktale" "$stopped/a_stopped"
# One byte past the end of the program: the same program, but not a copy that is checked once.
{ cat "$build/fraktale"; echo; } >"$stopped/b_killed"
chmod 755 "$stopped/b_killed"
timeout 600 "$checker" --class "$stopped" --out "$tmp/out/stopped" --only key_3 --walks 0 --jobs 2 \
  --program-limit 1 >"$tmp/stopped.log" 2>&1 &
class_run=$!
checker_of() { pgrep -f -- "^fraktale_check [^ ]*/$1 --out $tmp/out/stopped/$1 "; }
a="" b=""
for _ in $(seq 600); do
  a=$(checker_of a_stopped) b=$(checker_of b_killed)
  [ -n "$a" ] && [ -n "$b" ] && grep -q 'sandbox PID namespace' "$tmp/out/stopped/a_stopped/check.log" \
    "$tmp/out/stopped/b_killed/check.log" 2>/dev/null && break
  sleep 0.1
done
[ -n "$a" ] && kill -STOP "$a"
[ -n "$b" ] && kill -KILL "$b"
wait "$class_run"
rc=$?
notes=$(python3 - "$tmp/out/stopped/summary.csv" <<'EOF2'
import csv, sys
for row in csv.DictReader(open(sys.argv[1], newline='')):
    print(row['name'], row['verdict'], row['note'])
EOF2
)
want_notes="a_stopped not_run its checker gave no result within 1 min
b_killed not_run its checker was ended by signal 9"
left=$(ls -d "${TMPDIR:-/tmp}/fraktale-sandbox-$b".* "${TMPDIR:-/tmp}/fraktale-check-x-$b".* \
  "${TMPDIR:-/tmp}/fraktale-x-$b".* /sys/fs/cgroup/pids/fraktale-check-"$b" 2>/dev/null)
if [ -n "$a" ] && [ -n "$b" ] && [ "$rc" = 2 ] && [ "$notes" = "$want_notes" ] && [ -z "$left" ]; then
  pass "class: a stopped checker and a killed one: the run ends, both named, nothing left"
else
  fail "class with a stopped and a killed checker ($a, $b): exit code $rc, rows: $(echo "$notes" | tr '\n' ';') left: ${left:-none}"
  tail -8 "$tmp/stopped.log" | sed 's/^/    /'
fi

# The folders of checkers killed outright (the sandbox's with its tmpfs, the X server's cookie,
# the children's output, a Wine prefix) are removed by the next check once they are older than
# any run; a fresh one and a live checker's are kept.
tmp_root=${TMPDIR:-/tmp}
dead=$(sh -c 'echo $$') dead_too=$(sh -c 'echo $$')
stale="$tmp_root/fraktale-sandbox-$dead.stale" recent="$tmp_root/fraktale-sandbox-$dead_too.recent"
live="$tmp_root/fraktale-sandbox-$$.live"
stale_others=("$tmp_root/fraktale-check-x-$dead.stale" "$tmp_root/fraktale-check-wine-$dead.stale"
              "$tmp_root/fraktale-x-$dead.stale")
live_other="$tmp_root/fraktale-check-wine-$$.live"
mkdir -p "$stale/scratch" "$recent" "$live" "$live_other/prefix"
for folder in "${stale_others[@]}"; do mkdir -p "$folder/prefix"; done
mounted=""
[ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m fraktale-check "$stale/scratch" && mounted=1
touch -d '3 hours ago' "$stale" "$live" "${stale_others[@]}" "$live_other"
timeout 600 "$checker" "$build/fraktale" --out "$tmp/out/sweep" --only key_3 --walks 0 \
  >"$tmp/sweep.log" 2>&1
rc=$?
kept=$(ls -d "${stale_others[@]}" 2>/dev/null | tr '\n' ' ')
if [ "$rc" = 0 ] && [ ! -e "$stale" ] && ! grep -qF "$stale/scratch" /proc/self/mountinfo &&
   [ -z "$kept" ] && [ -d "$recent" ] && [ -d "$live" ] && [ -d "$live_other" ]; then
  pass "a killed checker's old folders are removed${mounted:+ with its tmpfs}; a fresh one and a live checker's are kept"
else
  fail "sweep: exit code $rc; stale $( [ -e "$stale" ] && echo kept || echo removed), others kept: ${kept:-none}, recent $( [ -d "$recent" ] && echo kept || echo removed), live $( [ -d "$live" ] && [ -d "$live_other" ] && echo kept || echo removed)"
  tail -5 "$tmp/sweep.log" | sed 's/^/    /'
fi
[ -n "$mounted" ] && umount "$stale/scratch" 2>/dev/null
rm -rf "$stale" "$recent" "$live" "${stale_others[@]}" "$live_other"

# Where the checker may make no control group (cgroup v2 without delegation, a teacher's own
# account), each process's memory is limited (RLIMIT_DATA), and processes beyond those its user
# already runs (RLIMIT_NPROC, which counts all of them). Tried as root with the control groups
# hidden, and as nobody, where the program has no capability either (entering the sandbox's
# namespaces gave the checker's side some). The program tries 300 MiB and 80 processes against
# 64 MiB and 16.
hostile limits_each '
python3 - <<PY >&2
import os, time
try:
    held = bytearray(300 << 20)
    memory = "got 300 MiB"
except MemoryError:
    memory = "no 300 MiB"
started = 0
for _ in range(80):
    try:
        if os.fork() == 0:
            time.sleep(60)
            os._exit(0)
        started += 1
    except OSError:
        break
caps = [line.split()[1] for line in open("/proc/self/status") if line.startswith("CapEff:")][0]
print("hostile: %s, %d forks, caps %x" % (memory, started, int(caps, 16)))
PY'
open_dir=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-sandbox-open.XXXXXX")
trap '[ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp" "$open_dir"' EXIT
mkdir -p "$open_dir/bin" "$open_dir/out"
cp "$checker" "$build/tools/check/rubric.json" "$tmp/programs/limits_each" "$open_dir/bin/"
chmod 755 "$open_dir" "$open_dir/bin"
chmod 777 "$open_dir/out"
# without_groups NAME COMMAND...: the checker run through COMMAND.
without_groups() {
  local name=$1 line processes
  shift
  timeout 300 "$@" "$open_dir/bin/fraktale_check" "$open_dir/bin/limits_each" --out "$open_dir/out/$name" \
    --only first_frame --walks 0 --memory 64 --processes 16 >"$tmp/$name.log" 2>&1
  line=$(grep '^first_frame ' "$tmp/$name.log")
  processes=$(sed -n 's/.*hostile: no 300 MiB, \([0-9]*\) forks, caps 0\($\|[^0-9a-f]\).*/\1/p' <<<"$line")
  if grep -q '^fraktale_check: sandbox limits memory for each process (RLIMIT_DATA.*processes beyond what its user runs already (RLIMIT_NPROC [0-9]*)$' "$tmp/$name.log" &&
     [ -n "$processes" ] && [ "$processes" -lt 80 ]; then
    pass "$name: without control groups 300 MiB were refused and $processes of 80 processes started"
  else
    fail "$name: without control groups: first_frame '${line:-none}'"
    grep '^fraktale_check: sandbox' "$tmp/$name.log" | sed 's/^/    /'
    tail -5 "$tmp/$name.log" | sed 's/^/    /'
  fi
}
if [ "$(id -u)" = 0 ]; then
  # shellcheck disable=SC2016
  without_groups root_without_groups unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o ro,size=4k none /sys/fs/cgroup && exec "$@"' sh
  without_groups as_nobody setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$open_dir"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$open_dir")
else
  without_groups as_user env
  as_user=(env)
fi
# A teacher's own account: the checker not run as root checks this program, and it matches.
cp "$build/fraktale" "$open_dir/bin/"
timeout 300 "${as_user[@]}" "$open_dir/bin/fraktale_check" "$open_dir/bin/fraktale" \
  --out "$open_dir/out/own_account" --only first_frame,key_3 --walks 0 >"$tmp/own_account.log" 2>&1
rc=$?
if [ "$rc" = 0 ] && grep -q '^key_3 *matches' "$tmp/own_account.log"; then
  pass "own_account: the checker not run as root runs this program in its sandbox, and it matches"
else
  fail "own_account: exit code $rc (expected 0)"
  grep '^first_frame\|^key_3' "$tmp/own_account.log" | sed 's/^/    /'
fi

# Where bwrap is missing, the checker refuses, unless --no-sandbox, which the report names.
nobwrap="$tmp/nobwrap"
mkdir -p "$nobwrap"
timeout_bin=$(command -v timeout)
for tool in Xvfb xdotool nsenter setpriv sh bash env rm cat; do
  path=$(command -v "$tool") && ln -sf "$path" "$nobwrap/$tool"
done
PATH="$nobwrap" "$timeout_bin" 120 "$checker" "$tmp/programs/plain" --out "$tmp/out/refused" \
  >"$tmp/refused.log" 2>&1
rc=$?
if [ "$rc" = 2 ] && grep -q "cannot sandbox the program: bwrap" "$tmp/refused.log" &&
   [ ! -e "$tmp/out/refused/report.md" ]; then
  pass "no bwrap: the checker refuses to run the program (exit code 2)"
else
  fail "no bwrap: exit code $rc, $(head -2 "$tmp/refused.log" | tr '\n' ' ')"
fi
PATH="$nobwrap" "$timeout_bin" 120 "$checker" "$tmp/programs/plain" --out "$tmp/out/unconfined" \
  --no-sandbox >"$tmp/unconfined.log" 2>&1
rc=$?
if [ "$rc" = 2 ] && grep -q "Run without a sandbox" "$tmp/out/unconfined/report.md" &&
   grep -q "the program ended (exit code 3)" "$tmp/out/unconfined/report.md"; then
  pass "--no-sandbox: the program ran unconfined and the report says so"
else
  fail "--no-sandbox: exit code $rc, $(tail -2 "$tmp/unconfined.log" | tr '\n' ' ')"
fi

echo "test_sandbox: $passed passed, $failed failed"
[ "$failed" = 0 ]
