#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments (an optional file to open).
# VELMORA_CLI=1 runs the command-line tool instead: scripts/run.sh info sound.wav
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build"
if [ "${VELMORA_CLI:-0}" = "1" ]; then
  exec "$root/build/app/velmora-cli/velmora-cli" "$@"
fi
exec "$root/build/app/velmora/velmora" "$@"
