#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments (an optional file to open).
# VELMORA_CLI=1 runs the command-line tool instead: scripts/run.sh info sound.wav
# VELMORA_CONTAINER=1 runs the demo container instead (an optional document of its own).
# Only the programs and their libraries are built, and only what building and running
# them needs is installed; the tests and benchmarks are left to scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" run
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake --preset default -S "$root" -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
fi
program=velmora
if [ "${VELMORA_CLI:-0}" = "1" ]; then
  program=velmora-cli
elif [ "${VELMORA_CONTAINER:-0}" = "1" ]; then
  program=velmora-container
fi
# The program with what it starts: the clipboard keeper, for Velmora the volume control,
# recording control and mixer of its Options menu, and for the container the server.
targets=("$program" velmora-clipboard)
if [ "$program" = velmora ]; then
  targets+=(velmora_help)
fi
if [ "$program" = velmora ]; then
  targets+=(gainpad srcpad blendor)
fi
if [ "$program" = velmora-container ]; then
  targets+=(velmora)
fi
cmake --build "$root/build" --target "${targets[@]}"
exec "$root/build/bin/$program" "$@"
