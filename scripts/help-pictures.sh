#!/usr/bin/env bash
# Draws the help's pictures (docs/help/pictures/*.png) anew from the program's own windows
# on the headless host, after a deliberate change to a window. Look at them before
# keeping them; the test TheHelpShowsTheWindowsAsTheyAreDrawn compares them with what the
# program draws.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci --target test_program
VELMORA_UPDATE_GOLDEN=1 VELMORA_PRIVATE_CLIPBOARD=1 ./build-ci/tests/test_program \
  --gtest_filter='HelpPictures.*' >/dev/null || true
ls -l docs/help/pictures
