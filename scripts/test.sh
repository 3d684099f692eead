#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
# The programs of a test talk over a session bus of their own, never the user's.
dbus-run-session -- ctest --preset ci -j "$(nproc)"
