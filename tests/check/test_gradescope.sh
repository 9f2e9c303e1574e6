#!/usr/bin/env bash
# The Gradescope autograder, fraktale-check-gradescope.zip, in fresh Debian 12 and 13 trees laid
# out as Gradescope's image is (/autograder/source, /autograder/submission,
# /autograder/results): setup.sh, then run_autograder on a faithful submission (this viewer,
# uploaded without its executable bit, beside its source) and a faulty one (a variant that zooms
# wrong, in a folder); results.json must follow Gradescope's format
# (gradescope-results.schema.json) and score each as its checks went. Gradescope's own images are
# Ubuntu's: not reachable here, Debian's trees stand in for them (the package names are the same).
#
#   test_gradescope.sh BUILD_DIR WINDOWS_BUILD_DIR [bookworm|trixie ...]   (default: both)
#
# Needs root (script/test-release: debootstrap, chroot) and Debian's mirror.
set -uo pipefail

build=$(realpath "$1")
helper=$(realpath "$2/tools/check")
shift 2
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-gradescope-test.XXXXXX")
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "  PASS  $*"; }
fail() { failed=$((failed + 1)); echo "  FAIL  $*"; }

echo "test_gradescope: the Gradescope autograder in fresh Debian trees"
folder="$tmp/bundle"
mkdir -p "$folder/submissions/faithful" "$folder/submissions/faulty/build"
if "$root/tools/check/gradescope/make_bundle.sh" "$helper" "$folder" >"$tmp/bundle.log" 2>&1 &&
   [ "$(unzip -Z1 "$folder/fraktale-check-gradescope.zip" | grep -cxE 'setup.sh|run_autograder|windows-helper/box_text.exe|windows-helper/window_reader.dll|fraktale/CMakeLists.txt')" = 5 ]; then
  pass "bundle: setup.sh, run_autograder, the Windows helper and the source at their places"
else
  fail "bundle: not made, or without its files"
  cat "$tmp/bundle.log"
fi
cp "$build/fraktale" "$folder/submissions/faithful/fraktale"
chmod a-x "$folder/submissions/faithful/fraktale"
echo 'int main() { return 0; }' >"$folder/submissions/faithful/main.cpp"
cp "$build/tests/check/fraktale_fault_zoom_factor" "$folder/submissions/faulty/build/viewer"
cp "$here/gradescope-results.schema.json" "$folder/"

# Run in the tree as root, from /root/packages (the folder above, copied).
cat >"$tmp/in_tree.sh" <<'EOF'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends unzip python3-jsonschema >/dev/null
mkdir -p /autograder/source
unzip -q fraktale-check-gradescope.zip -d /autograder/source
started=$(date +%s)
# Two compilers per tree: the machine is shared.
(cd /autograder/source && FRAKTALE_BUILD_JOBS=2 timeout 1500 bash ./setup.sh) >setup.log 2>&1 || { tail -30 setup.log; exit 1; }
echo "in tree: setup.sh done in $(($(date +%s) - started)) s"
# Gradescope puts run_autograder there; a few checks keep the test short.
cp /autograder/source/run_autograder /autograder/run_autograder
echo "--only key_3,clicks --walks 0" >/autograder/source/check-options
for case in faithful faulty; do
  rm -rf /autograder/submission /autograder/results
  mkdir -p /autograder/submission /autograder/results
  cp -a "submissions/$case/." /autograder/submission/
  started=$(date +%s)
  timeout 900 /autograder/run_autograder >"run-$case.log" 2>&1 || { cat "run-$case.log"; exit 1; }
  python3 - "$case" gradescope-results.schema.json /autograder/results/results.json <<'PY'
import json, sys, jsonschema
case, schema, results = sys.argv[1], json.load(open(sys.argv[2])), json.load(open(sys.argv[3]))
jsonschema.validate(results, schema)
# One test per behaviour of the installed rubric that the checks run show, worth its weight:
# the first frame, the default picture ('3'), the presets (speed), zoom in and zoom out (clicks).
weights = {b["id"]: b["weight"] for b in json.load(open("/usr/local/lib/fraktale-check/rubric.json"))["behaviours"]}
tests = {t["tags"][0]: t for t in results["tests"]}
assert list(tests) == ["first_frame", "default_picture", "presets", "zoom_in", "zoom_out"], list(tests)
assert all(t["max_score"] == weights[n] for n, t in tests.items()), tests
failed = [n for n, t in tests.items() if t["status"] == "failed"]
# The zoom's factor is wrong: a left click's zoom, charged to zoom in alone.
want = [] if case == "faithful" else ["zoom_in"]
assert failed == want, (case, failed)
assert results["score"] == sum(t["score"] for t in tests.values()) == \
    sum(weights[n] for n in tests) - sum(weights[n] for n in want), results["score"]
checked = {"faithful": "Checked: fraktale", "faulty": "Checked: build/viewer"}[case]
assert results["output"].startswith(checked), results["output"]
# A chroot, like a container without user namespaces: no sandbox, and the student is told.
assert "Run without the checker's sandbox (--no-sandbox): this container allows no user " \
    "namespaces" in results["output"], results["output"]
if case == "faithful":
    assert "Not checked: main.cpp: a source file, not a program" in results["output"], results["output"]
else:
    assert "differ" in tests["zoom_in"]["output"] and "Pictures: " in tests["zoom_in"]["output"]
print("in tree: %s: results.json valid, score %s of %s, failed: %s" % (
    case, results["score"], sum(weights[n] for n in tests), failed or "none"))
PY
  # The checker itself ran unsandboxed, by the option, not by some other failure.
  grep -qx 'fraktale_check: no sandbox (--no-sandbox): the program runs unconfined' \
    /autograder/results/check/*/check.log || { echo "no --no-sandbox in the check's log"; exit 1; }
  echo "in tree: $case checked in $(($(date +%s) - started)) s"
done
# Nothing to grade: a results.json that says so.
rm -rf /autograder/submission /autograder/results
mkdir -p /autograder/submission /autograder/results
echo 'int main() { return 0; }' >/autograder/submission/main.cpp
timeout 120 /autograder/run_autograder >run-none.log 2>&1
python3 - gradescope-results.schema.json /autograder/results/results.json <<'PY'
import json, sys, jsonschema
schema, results = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
jsonschema.validate(results, schema)
assert results["score"] == 0 and results["output"].startswith("No program found"), results
print("in tree: sources alone: results.json valid, score 0, says no program was found")
PY
EOF

for release in "${releases[@]}"; do
  (
    started=$(date +%s)
    "$root/script/test-release" --bundle "$folder" "$tmp/in_tree.sh" "$release" >"$tmp/$release.log" 2>&1
    echo "rc $? $(($(date +%s) - started))" >"$tmp/$release.rc"
  ) &
done
wait
for release in "${releases[@]}"; do
  read -r _ rc seconds <"$tmp/$release.rc"
  if [ "$rc" = 0 ] && [ "$(grep -c '^in tree: .*results.json valid' "$tmp/$release.log")" = 3 ]; then
    pass "$release: setup.sh, then results.json of a faithful, a faulty and an empty submission ($seconds s)"
    grep '^in tree:' "$tmp/$release.log" | sed 's/^/        /'
  else
    fail "$release: exit code $rc after $seconds s"
    tail -40 "$tmp/$release.log" | sed 's/^/    /'
  fi
done

echo "test_gradescope: $passed passed, $failed failed"
[ "$failed" = 0 ]
