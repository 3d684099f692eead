#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 45) from its seed corpus. Any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds="${FUZZ_SECONDS:-45}"
cmake --preset fuzz
cmake --build --preset fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# What a target writes for itself goes with the work folder, even when it is stopped.
export TMPDIR="$work"
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$work/$name/"
  fi
  echo "== fuzzing $name for ${seconds}s"
  # Inputs up to 64 KB: the headers and a few blocks of any format the targets read.
  "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" "$work/$name" 2>&1 | tail -n 12
  if ls "$work/$name-"* >/dev/null 2>&1; then
    echo "fuzz target $name found a failing input:"
    ls -l "$work/$name-"*
    exit 1
  fi
done
