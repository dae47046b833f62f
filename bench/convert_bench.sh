#!/usr/bin/env bash
# Whole-program benchmark: converts a random 24-bit picture (2048 x 2048 unless SIZE says
# otherwise) with the default template, as a user runs the program, and sets the time beside
# the time `cp` takes to copy a file of the script's size on the same disk.
#
# usage: bench/convert_bench.sh [PROGRAM]     (default: build/mozaikator; build it Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/mozaikator}
size=${SIZE:-2048}
runs=${RUNS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A copy without "cfg.ini" beside it runs with the default settings.
cp "$program" "$work/mozaikator"
python3 "$root/bench/make_picture.py" rgb24 "$size" "$work/picture.bmp"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
less() { awk "BEGIN { exit !($1 < $2) }"; }
best_convert=""
for _ in $(seq "$runs"); do
  start=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$work/mozaikator" "$work/picture.bmp" > "$work/console.txt"
  seconds=$(calc "$(now) - $start")
  if [ -z "$best_convert" ] || less "$seconds" "$best_convert"; then
    best_convert=$seconds
  fi
done
peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
script_bytes=$(stat -c %s "$work/picture.sqs")
picture_bytes=$(stat -c %s "$work/picture.bmp")

best_copy=""
for _ in $(seq "$runs"); do
  rm -f "$work/copy.sqs"
  start=$(now)
  cp "$work/picture.sqs" "$work/copy.sqs"
  seconds=$(calc "$(now) - $start")
  if [ -z "$best_copy" ] || less "$seconds" "$best_copy"; then
    best_copy=$seconds
  fi
done

# cp may copy inside the kernel; cat moves every byte through user space, as the converter does.
best_cat=""
for _ in $(seq "$runs"); do
  rm -f "$work/copy.sqs"
  start=$(now)
  cat "$work/picture.sqs" > "$work/copy.sqs"
  seconds=$(calc "$(now) - $start")
  if [ -z "$best_cat" ] || less "$seconds" "$best_cat"; then
    best_cat=$seconds
  fi
done

pixels=$((size * size))
printf 'picture            %d x %d, %d bytes\n' "$size" "$size" "$picture_bytes"
printf 'script             %d bytes\n' "$script_bytes"
printf 'convert            %.3f s (best of %d), %.0f pixels/s\n' "$best_convert" "$runs" \
  "$(calc "$pixels / $best_convert")"
printf 'peak memory        %d KiB\n' "$peak_kib"
printf 'cp of the script   %.3f s (best of %d)\n' "$best_copy" "$runs"
printf 'cat of the script  %.3f s (best of %d)\n' "$best_cat" "$runs"
printf 'convert / cp       %.1f\n' "$(calc "$best_convert / $best_copy")"
printf 'convert / cat      %.1f\n' "$(calc "$best_convert / $best_cat")"
