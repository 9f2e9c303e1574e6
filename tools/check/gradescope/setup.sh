#!/usr/bin/env bash
# Gradescope runs this once, as root, when it builds the autograder's image: the bundle is
# unpacked in /autograder/source. It installs what the checker needs from the image's own
# packages (Ubuntu's, or Debian's: the names are the same), builds the checker from the source
# in the bundle and installs it as /usr/local/bin/fraktale-check, with the Windows helper beside
# it in /usr/local/lib/fraktale-check, where the command finds it.
set -euo pipefail
cd "$(dirname "$0")"
export DEBIAN_FRONTEND=noninteractive

# The build: the viewer's libraries (the checker draws the expected pictures with its renderer),
# EGL on Mesa's software driver, nlohmann/json; the run: Xvfb, xdotool, bubblewrap for the
# sandbox (where the container allows it), Wine for a .exe, Python for the adapter to results.json.
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config libfltk1.3-dev fluid libgl-dev libglu1-mesa-dev libx11-dev \
  librsvg2-bin libpng-dev zlib1g-dev nlohmann-json3-dev \
  libegl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0 \
  xvfb xauth xdotool python3 ca-certificates bubblewrap \
  wine wine64

cmake -S fraktale -B build -DCMAKE_BUILD_TYPE=Release -DFRAKTALE_TESTS=OFF -DFRAKTALE_BENCH=OFF
cmake --build build -j"${FRAKTALE_BUILD_JOBS:-$(nproc)}" --target fraktale_check
install -m 755 build/tools/check/fraktale_check /usr/local/bin/fraktale-check
install -d /usr/local/lib/fraktale-check
install -m 644 windows-helper/box_text.exe windows-helper/window_reader.dll /usr/local/lib/fraktale-check/
install -m 644 fraktale/tools/check/rubric.json /usr/local/lib/fraktale-check/
fraktale-check --help >/dev/null
echo "setup.sh: fraktale-check installed in /usr/local/bin"
