#!/usr/bin/env bash
# A PNG picture against the 24-bit BMP picture of the same pixels: the whole program, as a
# user runs it, on random colours and on photograph-like gradients with noise (8-bit RGB PNG,
# zlib level 6), timed side by side with hyperfine.  The ratio PNG / BMP is the cost of
# decoding; the goal is at most 1.5.  Kinds: png (random colours), png-photo (gradients, every
# scanline unfiltered), png-photo-filtered (the same pixels with each scanline's best filter,
# as paint programs write them; needs a C compiler and libspng-dev for bench/png_refilter.c),
# png-photo-paeth (every scanline Paeth-filtered, the costliest filter to undo).
#
# usage: bench/png_speed.sh [PROGRAM]   (default: build-perf/mozaikator, a Release build)
# environment: SIZES ("512 2048"), KINDS ("png png-photo"), RUNS (10), TMPDIR (where the
# pictures and scripts go)
# needs: hyperfine, python3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-perf/mozaikator}")
sizes=${SIZES:-512 2048}
kinds=${KINDS:-png png-photo png-photo-filtered png-photo-paeth}
runs=${RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-png-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/mozaikator"
case " $kinds " in
  *" png-photo-filtered "* | *" png-photo-paeth "*)
    cc -O2 -o "$work/png_refilter" "$root/bench/png_refilter.c" -lspng ;;
esac

printf '%-10s %5s %10s %10s %10s %10s %9s\n' kind side 'png MB' 'bmp MB' 'png s' 'bmp s' 'png/bmp'
for kind in $kinds; do
  for size in $sizes; do
    case $kind in
      png-photo-filtered | png-photo-paeth)
        python3 "$root/bench/make_picture.py" png-photo "$size" "$work/plain.png" "$work/b.bmp"
        "$work/png_refilter" "$work/plain.png" "$work/p.png" "${kind#png-photo-}" ;;
      *) python3 "$root/bench/make_picture.py" "$kind" "$size" "$work/p.png" "$work/b.bmp" ;;
    esac
    "$work/mozaikator" "$work/p.png" > /dev/null
    mv "$work/p.sqs" "$work/png.sqs"
    "$work/mozaikator" "$work/b.bmp" > /dev/null
    cmp -s "$work/png.sqs" "$work/b.sqs" || { echo "the scripts of the PNG and the BMP picture differ" >&2; exit 1; }
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" \
      --prepare "rm -f $work/p.sqs" "$work/mozaikator $work/p.png" \
      --prepare "rm -f $work/b.sqs" "$work/mozaikator $work/b.bmp" > /dev/null 2> "$work/hyperfine.txt" ||
      { cat "$work/hyperfine.txt" >&2; exit 1; }
    python3 - "$work/t.json" "$kind" "$size" "$(stat -c %s "$work/p.png")" "$(stat -c %s "$work/b.bmp")" <<'PY'
import json, statistics, sys
png, bmp = (statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"])
print("%-10s %5s %10.1f %10.1f %10.3f %10.3f %9.2f" % (sys.argv[2], sys.argv[3], int(sys.argv[4]) / 1e6,
                                                       int(sys.argv[5]) / 1e6, png, bmp, png / bmp))
PY
  done
done
