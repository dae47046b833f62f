#!/usr/bin/env bash
# PNG and WebP pictures against the 24-bit BMP pictures of the same pixels, every program and
# every kind side by side in one run, round after round, with the machine's load noted before
# each round; then the memory a 16384 x 16384 1-bit PNG picture takes against its 1-bit BMP
# twin.  Each row of a round is bench/against_bmp.sh's (the scripts compared, then both timed
# with hyperfine); the summary gives each ratio's median over the rounds and its range.
#
# Kinds (photograph-like gradients with noise, bench/make_picture.py's png-photo):
#   png-unfiltered  8-bit RGB PNG, every scanline unfiltered (zlib level 6)
#   png-filtered    the same pixels, each scanline with the filter that suits it, as the
#                   libpng-based savers (Pillow, paint programs) write them (bench/png_refilter.c)
#   webp-lossy      cwebp -q 80; its BMP twin holds the pixels dwebp gives
#   webp-lossless   cwebp -lossless
# Goals, with the program the README's commands build: PNG (both kinds) and lossy WebP at most
# 1.1 x their BMP twin, lossless WebP at most 1.8 x; the 1-bit picture about its twin's memory.
#
# usage: bench/against_bmp_rounds.sh [PROGRAM...]   (default: build/mozaikator); several
#        programs (the build before a change and after it, say) are timed in the same rounds
# environment: SIZE (2048), ROUNDS (3), RUNS (10), KINDS (all four), MEMORY (1; 0 leaves the
#              memory figure out), TMPDIR (where the pictures and scripts go)
# needs: hyperfine, python3, cc and libspng-dev (png-filtered), webp (cwebp, dwebp), GNU time
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=()
for program in "${@:-$root/build/mozaikator}"; do programs+=("$(realpath "$program")"); done
size=${SIZE:-2048}
rounds=${ROUNDS:-3}
runs=${RUNS:-10}
kinds=${KINDS:-png-unfiltered png-filtered webp-lossy webp-lossless}
memory=${MEMORY:-1}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-against-bmp-XXXXXX")
trap 'rm -rf "$work"' EXIT
pictures=$root/bench/formats_pictures.py

echo "== pictures: $size x $size, kinds: $kinds"
python3 "$root/bench/make_picture.py" png-photo "$size" "$work/png-unfiltered.png" "$work/png-unfiltered.bmp"
python3 "$pictures" ppm "$work/png-unfiltered.bmp" "$work/source.ppm"
for kind in $kinds; do
  case $kind in
    png-unfiltered) ;;
    png-filtered)
      cc -O2 -o "$work/png_refilter" "$root/bench/png_refilter.c" -lspng
      "$work/png_refilter" "$work/png-unfiltered.png" "$work/$kind.png" filtered
      cp "$work/png-unfiltered.bmp" "$work/$kind.bmp" ;;
    webp-lossy | webp-lossless)
      if [ "$kind" = webp-lossy ]; then quality=(-q 80); else quality=(-lossless); fi
      cwebp -quiet "${quality[@]}" "$work/source.ppm" -o "$work/$kind.webp"
      dwebp -quiet "$work/$kind.webp" -ppm -o "$work/twin.ppm"
      python3 "$pictures" bmp "$work/twin.ppm" "$work/$kind.bmp" ;;
    *) echo "unknown kind $kind" >&2; exit 2 ;;
  esac
done
picture_of() { # the picture of a kind (its BMP twin beside it, .bmp)
  case $1 in
    png-*) echo "$work/$1.png" ;;
    *) echo "$work/$1.webp" ;;
  esac
}

source "$root/bench/against_bmp.sh"
results=$work/results.txt
: >"$results"
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds, load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
  for number in "${!programs[@]}"; do
    echo "-- program $((number + 1)): ${programs[$number]}"
    cp "${programs[$number]}" "$work/mozaikator"
    against_bmp_header
    for kind in $kinds; do
      row=$(against_bmp "$kind" "$size" "$(picture_of "$kind")" "$work/$kind.bmp")
      echo "$row"
      echo "$((number + 1)) $kind ${row##* }" >>"$results"
    done
  done
done

echo "== summary: ratio to the BMP twin, median over $rounds rounds (min-max)"
python3 - "$results" "${programs[@]}" <<'PY'
import statistics, sys
ratios = {}
for line in open(sys.argv[1]):
    program, kind, ratio = line.split()
    ratios.setdefault((int(program), kind), []).append(float(ratio))
for (program, kind), values in ratios.items():
    print("program %d  %-16s %.2f (%.2f-%.2f)  %s" % (program, kind, statistics.median(values),
                                                     min(values), max(values), sys.argv[1 + program]))
PY

if [ "$memory" = 1 ]; then
  echo "== memory: 16384 x 16384 pixels of 1 bit, PNG against its BMP twin (peak resident set)"
  python3 "$root/bench/one_bit_pictures.py" 16384 "$work/onebit.png" "$work/onebit.bmp"
  # Both palette entries black and black left out: the whole picture is read and scanned, and
  # the script stays small.
  printf '[Transparent]\r\nEnabled=1\r\nR=0\r\nG=0\r\nB=0\r\n' >"$work/cfg.ini"
  for number in "${!programs[@]}"; do
    cp "${programs[$number]}" "$work/mozaikator"
    for picture in onebit.png onebit.bmp; do
      kib=$(/usr/bin/time -f '%M' "$work/mozaikator" "$work/$picture" 2>&1 >/dev/null | tail -n 1)
      printf 'program %d  %-11s %6d MiB  %s\n' $((number + 1)) "$picture" $((kib / 1024)) "${programs[$number]}"
    done
  done
  rm -f "$work/cfg.ini"
fi
