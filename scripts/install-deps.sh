#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, only those
# that are missing. Uses sudo when not run as root. Downloads nothing else.
# With the argument "run", only what building and running the programs needs.
set -euo pipefail

run_packages=(
  # build
  cmake ninja-build g++ pkg-config
  # the graphics layer: fonts, font lookup, PNG snapshots
  libfreetype-dev libfontconfig-dev libpng-dev fonts-dejavu-core
  # sound through the desktop's audio server, windows on the desktop
  libsdl2-dev
  # the volume control, recording control and mixer talk to the audio server directly
  libpulse-dev
  # programs of a session talking over its bus (embedding, clipboard)
  libsdbus-c++-dev libsystemd-dev
  # the help opens in the desktop's browser
  xdg-utils
)

packages=(
  "${run_packages[@]}"
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # sound tools nobody here wrote, to check our files against and to make the files
  # other programs write
  sox ffmpeg sndfile-programs
  # a server for the loopback test
  pulseaudio pulseaudio-utils
  # the desktop tests: a virtual X server, scripted input, window properties, screenshots
  xvfb xdotool x11-utils x11-apps xclip
  # a small window manager, for the desktop tests whose behaviour depends on one
  openbox
  # programs of a session talking over its bus (embedding, clipboard), the desktop entry
  dbus-daemon dbus-bin desktop-file-utils
  # the description for software centres, validated by the tests
  appstream
)
if [ "${1:-}" = "run" ]; then
  packages=("${run_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
