#!/usr/bin/env bash
# Makes fraktale-check-gradescope.zip, a Gradescope autograder: setup.sh and run_autograder at
# the top, as Gradescope unpacks a bundle into /autograder/source; the source of the committed
# tree in fraktale/, which setup.sh builds the checker from; the Windows helper of a Windows
# build in windows-helper/.
#
#   make_bundle.sh WINDOWS_HELPER_FOLDER OUT_FOLDER     (script/package runs it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
helper=$(realpath "$1")
out=$(realpath "$2")
staging=$(mktemp -d "${TMPDIR:-/tmp}/fraktale-gradescope.XXXXXX")
trap 'rm -rf "$staging"' EXIT

for file in box_text.exe window_reader.dll; do
  [ -f "$helper/$file" ] || { echo "make_bundle.sh: no $file in $helper" >&2; exit 2; }
done
install -m 755 "$here/setup.sh" "$here/run_autograder" "$staging/"
mkdir -p "$staging/windows-helper"
cp "$helper/box_text.exe" "$helper/window_reader.dll" "$staging/windows-helper/"
git -C "$root" archive --prefix=fraktale/ HEAD | tar -x -C "$staging"
rm -f "$out/fraktale-check-gradescope.zip"
(cd "$staging" && zip -q -r -X "$out/fraktale-check-gradescope.zip" .)
echo "make_bundle.sh: $out/fraktale-check-gradescope.zip"
