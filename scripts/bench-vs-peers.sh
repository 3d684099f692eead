#!/usr/bin/env bash
# Times velmora-cli against the tools people would use for the same job, in one run and
# interleaved: every step of `edit`, `info`, and `convert` to each encoding and back,
# beside `cp`, the nearest `sox -D` effect, `soxi`, and ffmpeg's IMA ADPCM encoder and
# decoder on the same input. The inputs are generated (sines plus noise) into a temporary
# directory on tmpfs, so the disk plays no part: 10 minutes of 44.1 kHz 16-bit stereo,
# 1 hour of 11025 Hz 16-bit mono, and 1 hour of 44.1 kHz 16-bit stereo for `info`.
# Prints the median of ROUNDS runs of each command and its ratio to its reference.
#
#   scripts/bench-vs-peers.sh [VELMORA_CLI]
#
# VELMORA_CLI defaults to the tool of the ci build (build-ci/bin/velmora-cli). With
# BASELINE_CLI=path a second velmora-cli (say one built from an older tree) is timed in
# the same rounds, so that before and after come from the same run. ROUNDS (default 5)
# and TMPFS (default /dev/shm) change the rounds and where the files go. sox and ffmpeg
# are installed with apt-get (through sudo when not root) when missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$(realpath "${1:-$here/build-ci/bin/velmora-cli}")"
baseline="${BASELINE_CLI:+$(realpath "$BASELINE_CLI")}"
rounds="${ROUNDS:-5}"
tmpfs="${TMPFS:-/dev/shm}"

[ -x "$cli" ] || { echo "bench-vs-peers: no velmora-cli at $cli (build the ci preset first)" >&2; exit 2; }

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v soxi >/dev/null || missing+=(sox)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

work="$(mktemp -d -p "$tmpfs" velmora-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$(stat -f -c %T .)" != "tmpfs" ]; then
  echo "bench-vs-peers: note: $tmpfs is not tmpfs; the disk takes part in the figures" >&2
fi

echo "generating the inputs in $work ..." >&2
# Sines plus noise, as sound people record: neither silence nor full scale.
generate() { # name rate channels seconds
  sox -n -r "$2" -c "$3" -b 16 "sine-$1" synth "$4" sine 440 sine 663 vol 0.5
  sox -n -r "$2" -c "$3" -b 16 "noise-$1" synth "$4" whitenoise vol 0.08
  sox -D -m "sine-$1" "noise-$1" "$1"
  rm "sine-$1" "noise-$1"
}
generate long.wav 44100 2 600
generate hour.wav 11025 1 3600
generate hour44.wav 44100 2 3600
generate other.wav 44100 2 10
ffmpeg -v error -y -i hour.wav -c:a adpcm_ima_wav hour.ima.wav
for enc in vtpcm-low vtpcm-medium vtpcm-high adpcm; do
  "$cli" convert hour.wav "hour.$enc.aud" --to "$enc" >/dev/null
done

long_samples=$((44100 * 600))
quarter=$((long_samples / 4))

# One line a case: name|reference name|command. Commands write out.wav or out.aud.
cases=(
  "cp|cp|cp long.wav out.wav"
  "edit (no step)|cp|@CLI edit long.wav out.wav"
  "edit select-all|cp|@CLI edit long.wav out.wav select-all"
  "edit select|cp|@CLI edit long.wav out.wav select $quarter $quarter"
  "edit delete|sox trim|@CLI edit long.wav out.wav select $quarter $quarter delete"
  "sox trim|sox trim|sox -D long.wav out.wav trim 0 =150 =300"
  "edit mute|sox vol 0|@CLI edit long.wav out.wav select $quarter $quarter mute"
  "sox vol 0|sox vol 0|sox -D long.wav out.wav vol 0"
  "edit insert|sox concat|@CLI edit long.wav out.wav select $long_samples 0 insert other.wav"
  "sox concat|sox concat|sox -D long.wav other.wav out.wav"
  "edit mix|sox -m|@CLI edit long.wav out.wav select 0 0 mix other.wav"
  "sox -m|sox -m|sox -D -m long.wav other.wav out.wav"
  "edit normalize|sox gain -n|@CLI edit long.wav out.wav normalize"
  "sox gain -n|sox gain -n|sox -D long.wav out.wav gain -n"
  "edit louder|sox vol 1.25|@CLI edit long.wav out.wav louder"
  "sox vol 1.25|sox vol 1.25|sox -D long.wav out.wav vol 1.25"
  "edit softer|sox vol 0.75|@CLI edit long.wav out.wav softer"
  "sox vol 0.75|sox vol 0.75|sox -D long.wav out.wav vol 0.75"
  "edit faster|sox speed 2|@CLI edit long.wav out.wav faster"
  "sox speed 2|sox speed 2|sox -D long.wav out.wav speed 2"
  "edit slower|sox speed 0.5|@CLI edit long.wav out.wav slower"
  "sox speed 0.5|sox speed 0.5|sox -D long.wav out.wav speed 0.5"
  "edit reverse|sox reverse|@CLI edit long.wav out.wav reverse"
  "sox reverse|sox reverse|sox -D long.wav out.wav reverse"
  "edit echo|sox echo|@CLI edit long.wav out.wav echo 150 25"
  "sox echo|sox echo|sox -D long.wav out.wav echo 1 1 150 0.25"
  "edit fade-in|sox fade in|@CLI edit long.wav out.wav fade-in"
  "sox fade in|sox fade in|sox -D long.wav out.wav fade t 600"
  "edit fade-out|sox fade out|@CLI edit long.wav out.wav fade-out"
  "sox fade out|sox fade out|sox -D long.wav out.wav fade t 0 600 600"
  "edit undo|cp|@CLI edit long.wav out.wav reverse undo"
  "info 10 min|soxi 10 min|@CLI info long.wav"
  "soxi 10 min|soxi 10 min|soxi long.wav"
  "info 1 h 44.1 kHz|soxi 1 h 44.1 kHz|@CLI info hour44.wav"
  "soxi 1 h 44.1 kHz|soxi 1 h 44.1 kHz|soxi hour44.wav"
  "ffmpeg IMA encode|ffmpeg IMA encode|ffmpeg -v error -y -i hour.wav -c:a adpcm_ima_wav out.wav"
  "ffmpeg IMA decode|ffmpeg IMA decode|ffmpeg -v error -y -i hour.ima.wav -c:a pcm_s16le out.wav"
)
for enc in vtpcm-low vtpcm-medium vtpcm-high adpcm; do
  cases+=("encode $enc|ffmpeg IMA encode|@CLI convert hour.wav out.aud --to $enc")
  cases+=("decode $enc|ffmpeg IMA decode|@CLI convert hour.$enc.aud out.wav --to pcm8")
done

tools=("$cli")
[ -n "$baseline" ] && tools+=("$baseline")

times="$work/times"
: >"$times"
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds ..." >&2
  for entry in "${cases[@]}"; do
    IFS='|' read -r name _ command <<<"$entry"
    for tool in "${tools[@]}"; do
      label="$name"
      if [[ "$command" != *@CLI* ]]; then
        [ "$tool" = "$cli" ] || continue # a peer is timed once a round
      elif [ "$tool" != "$cli" ]; then
        label="$name [baseline]"
      fi
      line="${command//@CLI/$tool}"
      start=${EPOCHREALTIME/./}
      eval "$line" >/dev/null 2>&1 || { echo "bench-vs-peers: failed: $line" >&2; exit 1; }
      end=${EPOCHREALTIME/./}
      rm -f out.wav out.aud
      echo "$label|$((end - start))" >>"$times"
    done
  done
done

median_us() { grep -F -- "$1|" "$times" | awk -F'|' -v n="$1" '$1 == n { print $2 }' | sort -n |
  awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-30s %10s  %-22s %10s %8s\n' "command" "median ms" "reference" "ref ms" "ratio"
for entry in "${cases[@]}"; do
  IFS='|' read -r name reference command <<<"$entry"
  labels=("$name")
  if [[ "$command" == *@CLI* ]] && [ -n "$baseline" ]; then labels+=("$name [baseline]"); fi
  for label in "${labels[@]}"; do
    ours=$(median_us "$label")
    ref=$(median_us "$reference")
    awk -v l="$label" -v o="$ours" -v r="$reference" -v t="$ref" \
      'BEGIN { printf "%-30s %10.1f  %-22s %10.1f %7.2fx\n", l, o / 1000, r, t / 1000, o / t }'
  done
done
