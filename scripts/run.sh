#!/usr/bin/env bash
# Builds Velmora and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build"
exec "$root/build/app/velmora-cli/velmora-cli" "$@"
