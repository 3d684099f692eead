#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments (an optional file to open).
# VELMORA_CLI=1 runs the command-line tool instead: scripts/run.sh info sound.wav
# VELMORA_CONTAINER=1 runs the demo container instead (an optional document of its own).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build"
# In the build tree the programs sit in folders of their own: name the clipboard's keeper,
# which holds what a program leaves on the clipboard when it ends.
export VELMORA_CLIPBOARD_KEEPER="${VELMORA_CLIPBOARD_KEEPER:-$root/build/app/velmora-clipboard/velmora-clipboard}"
if [ "${VELMORA_CLI:-0}" = "1" ]; then
  exec "$root/build/app/velmora-cli/velmora-cli" "$@"
fi
if [ "${VELMORA_CONTAINER:-0}" = "1" ]; then
  exec "$root/build/app/velmora-container/velmora-container" "$@"
fi
exec "$root/build/app/velmora/velmora" "$@"
