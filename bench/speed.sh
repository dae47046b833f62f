#!/usr/bin/env bash
# Whole-program speed and memory, as a user runs the program: random-colour pictures in three
# layouts and four sizes converted with the default template, each set beside
#  - a hand-tuned single-purpose converter of the same pixels (bench/reference_convert.cpp,
#    built here; it reads 24-bit pictures only, so for 8-bit and run-length pictures it
#    converts the 24-bit twin with the same pixels), and
#  - `cp` of a file of the script's size on the same disk (and, for context, `cat` of it,
#    which moves every byte through user space, where cp may copy inside the kernel).
# Every figure is a ratio measured side by side in one run: each round times the commands
# one after the other (hyperfine, the best of RUNS runs each) and the ratios are taken within
# the round; the table shows the median round and the spread (min-max) over ROUNDS rounds.
# Each run starts without the output file, as a first conversion does.
#
# Peak memory is the maximum resident set size from /usr/bin/time -v.  The last table sets
# the time per line of a template that uses every directive letter beside the default's.
#
# usage: bench/speed.sh [PROGRAM]   (default: build-perf/mozaikator, a Release build)
# environment: SIZES ("512 1024 2048 4096"), LAYOUTS ("rgb24 pal8 rle8"), ROUNDS (5),
#              RUNS (3), CXX (c++), TMPDIR (where the pictures and scripts go: the disk measured)
# needs: hyperfine, /usr/bin/time, python3, a C++ compiler
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-perf/mozaikator}")
sizes=${SIZES:-512 1024 2048 4096}
layouts=${LAYOUTS:-rgb24 pal8 rle8}
rounds=${ROUNDS:-5}
runs=${RUNS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A copy without "cfg.ini" beside it runs with the default settings; a second one has the
# every-letter template.
mkdir "$work/default" "$work/letters"
cp "$program" "$work/default/mozaikator"
cp "$program" "$work/letters/mozaikator"
printf '[Nastaveni]\r\nFormat=%s\r\n' '%0:d %1:u %0:x %2:1.3e %3:1.3f %4:1.3g %2:1.3n %3:1.3m' \
  > "$work/letters/cfg.ini"
"${CXX:-c++}" -std=c++20 -O2 -o "$work/reference" "$root/bench/reference_convert.cpp"

# Times of one round: the best of $runs runs of each command, one per line.
round() {
  hyperfine -N --style none --runs "$runs" --export-json "$work/round.json" "$@" > /dev/null \
    2> "$work/hyperfine.txt" || { cat "$work/hyperfine.txt" >&2; exit 1; }
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print(min(r["times"]))' "$work/round.json"
}

# Median and min-max of a list of numbers, one per line.
spread() {
  sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

peak_mib() {
  /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt"
}

echo "Each ratio: median round (min-max over $rounds rounds, best of $runs runs per command)."
echo "Goals: ours/ref <= 0.67 (1.5 times as fast), ours/cp <= 1.5; peak <= picture + 64 MiB."
echo
printf '%-6s %5s %8s %8s %8s %8s %-19s %-19s %-19s %7s %9s %9s\n' layout side 'ours s' 'ref s' \
  'cp s' 'cat s' 'ours/ref' 'ours/cp' 'ours/cat' 'Mpx/s' 'peak MiB' 'pict MiB'
for layout in $layouts; do
  for size in $sizes; do
    picture="$work/default/p.bmp"
    twin="$work/twin.bmp"
    python3 "$root/bench/make_picture.py" "$layout" "$size" "$picture" "$twin"
    script="$work/default/p.sqs"
    "$work/default/mozaikator" "$picture" > /dev/null
    "$work/reference" "$twin" "$work/ref.sqs"
    cmp -s "$script" "$work/ref.sqs" || { echo "the reference's script differs for $layout $size" >&2; exit 1; }
    cp "$script" "$work/source.sqs"
    peak=$(peak_mib "$work/default/mozaikator" "$picture")
    ours_runs="" ; ref_runs=""; cp_runs=""; cat_runs=""; r_ref=""; r_cp=""; r_cat=""
    for _ in $(seq "$rounds"); do
      mapfile -t t < <(round \
        --prepare "rm -f $script" "$work/default/mozaikator $picture" \
        --prepare "rm -f $work/ref.sqs" "$work/reference $twin $work/ref.sqs" \
        --prepare "rm -f $work/copy.sqs" "cp $work/source.sqs $work/copy.sqs" \
        --prepare "rm -f $work/copy.sqs" "sh -c 'cat $work/source.sqs > $work/copy.sqs'")
      ours_runs+="${t[0]}"$'\n'; ref_runs+="${t[1]}"$'\n'; cp_runs+="${t[2]}"$'\n'; cat_runs+="${t[3]}"$'\n'
      r_ref+=$(awk "BEGIN { print ${t[0]} / ${t[1]} }")$'\n'
      r_cp+=$(awk "BEGIN { print ${t[0]} / ${t[2]} }")$'\n'
      r_cat+=$(awk "BEGIN { print ${t[0]} / ${t[3]} }")$'\n'
    done
    median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
    ours=$(printf '%s' "$ours_runs" | median)
    printf '%-6s %5d %8s %8s %8s %8s %-19s %-19s %-19s %7.1f %9s %9.1f\n' "$layout" "$size" "$ours" \
      "$(printf '%s' "$ref_runs" | median)" "$(printf '%s' "$cp_runs" | median)" \
      "$(printf '%s' "$cat_runs" | median)" "$(printf '%s' "$r_ref" | spread)" \
      "$(printf '%s' "$r_cp" | spread)" "$(printf '%s' "$r_cat" | spread)" \
      "$(awk "BEGIN { print $size * $size / $ours / 1e6 }")" "$peak" \
      "$(awk "BEGIN { print $(stat -c %s "$picture") / 1048576 }")"
    rm -f "$script" "$work/ref.sqs" "$work/source.sqs" "$work/copy.sqs" "$picture" "$twin"
  done
done

# Time per line: the every-letter template beside the default, on the same picture.
echo
size=2048
python3 "$root/bench/make_picture.py" rgb24 "$size" "$work/default/p.bmp"
cp "$work/default/p.bmp" "$work/letters/p.bmp"
r_letters=""
for _ in $(seq "$rounds"); do
  mapfile -t t < <(round \
    --prepare "rm -f $work/default/p.sqs" "$work/default/mozaikator $work/default/p.bmp" \
    --prepare "rm -f $work/letters/p.sqs" "$work/letters/mozaikator $work/letters/p.bmp")
  r_letters+=$(awk "BEGIN { print ${t[1]} / ${t[0]} }")$'\n'
done
echo "Every-letter template ($(tr -d '\r' < "$work/letters/cfg.ini" | sed -n 's/^Format=//p')),"
echo "time per line beside the default template's, rgb24 $size x $size (goal <= 3):" \
  "$(printf '%s' "$r_letters" | spread)"
echo "  script bytes per line: default $(($(stat -c %s "$work/default/p.sqs") / (size * size)))," \
  "every letter $(($(stat -c %s "$work/letters/p.sqs") / (size * size)))"
