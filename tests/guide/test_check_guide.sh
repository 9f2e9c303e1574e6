#!/usr/bin/env bash
# The guide check against copies of docs/ and script/demo with one fault each: it must pass the
# real guide and fail every faulty copy, naming the fault.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/script/check-guide
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-guide.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

passed=0
failed=0

if out=$("$check" 2>&1); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL  the real guide: $out"
fi

# case NAME SED-ON-GUIDE SED-ON-DEMO EXPECTED-MESSAGE [SHELL-COMMAND-IN-DOCS-COPY]
fault() {
  local name=$1 on_guide=$2 on_demo=$3 expected=$4 extra=${5:-}
  rm -rf "$tmp/docs" "$tmp/demo"
  cp -r "$root/docs" "$tmp/docs"
  cp "$root/script/demo" "$tmp/demo"
  [ -z "$on_guide" ] || sed -i "$on_guide" "$tmp/docs/guide.md"
  [ -z "$on_demo" ] || sed -i "$on_demo" "$tmp/demo"
  [ -z "$extra" ] || (cd "$tmp/docs" && eval "$extra")
  local out code=0
  out=$("$check" --docs "$tmp/docs" --demo "$tmp/demo" 2>&1) || code=$?
  if [ "$code" = 1 ] && grep -qF -- "$expected" <<<"$out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL  $name: exit code $code, wanted 1 with \"$expected\"; got:"
    echo "$out" | sed 's/^/      /'
  fi
}

fault "a function that does not exist" \
  's/`draw_mandel`, and its helpers/`draw_mandelbrot`, and its helpers/' "" \
  '`draw_mandelbrot`: not found in the code'
fault "a file that does not exist" \
  's|`src/app/main.cpp` (ten lines)|`src/app/start.cpp` (ten lines)|' "" \
  '`src/app/start.cpp`: no such file or folder'
fault "a file name found nowhere" \
  's/`test_menu.cpp`/`test_menus.cpp`/' "" '`test_menus.cpp`: no file of that name'
fault "a pop-up mnemonic the menu bar lacks" \
  's/`Up`/`Alt+Q`/' "" '`Alt+Q`: no pop-up of the menu bar has the mnemonic Q'
fault "a digit key without a handler" \
  's/select_mandel` for `3`/select_mandel` for `7`/' "" '`7`: no handler for key 7'
fault "a named key without a handler" \
  's/`Up`/`Left`/' "" '`Left`: no handler for KIT_LEFT'
fault "a test that does not exist" \
  's/escape_after_n_polls_stops_after_exactly_n_cells/escape_stops_at_once/' "" \
  '`fractal_raster.escape_stops_at_once`: no test of that name'
fault "an option no script takes" \
  's/`--guide`/`--guides`/' "" '`--guides`: no script or program takes this option'
fault "a formula in backticks" \
  's/(not from 0)/(not from `z = 0`)/' "" \
  '`z = 0`: not a function, file, key or test name'
fault "a size far from the files'" \
  's/| `src\/platform\/winapi_emul.cpp` | 600 |/| `src\/platform\/winapi_emul.cpp` | 300 |/' "" \
  'the guide says 300 lines, the files have'
fault "a picture the demo makes and the guide leaves out" \
  '/guide\/rasters.png/d' "" 'makes guide/rasters.png, which the guide does not show'
fault "a picture the guide shows and the demo does not make" \
  "" '/^  coarse-cell$/d' 'the guide shows guide/coarse-cell.png, which'
fault "a listed picture that is not committed" \
  "" "" 'the guide shows guide/rasters.png, which is not in' 'rm guide/rasters.png'
fault "a picture left over in docs/guide" \
  "" "" 'old.png is left over' 'cp guide/rasters.png guide/old.png'
fault "a drawing older than its source" \
  "" "" 'event-flow.svg is not drawn from the current event-flow.dot' \
  'echo "// changed" >>event-flow.dot'
fault "pictures too large" \
  "" "" 'keep them under 400 kB' 'head -c 400000 /dev/urandom >>guide/rasters.png'

echo "test_check_guide: $passed passed, $failed failed"
[ "$failed" = 0 ]
