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

source "$root/bench/against_bmp.sh"
against_bmp_header
for kind in $kinds; do
  for size in $sizes; do
    case $kind in
      png-photo-filtered | png-photo-paeth)
        python3 "$root/bench/make_picture.py" png-photo "$size" "$work/plain.png" "$work/b.bmp"
        "$work/png_refilter" "$work/plain.png" "$work/p.png" "${kind#png-photo-}" ;;
      *) python3 "$root/bench/make_picture.py" "$kind" "$size" "$work/p.png" "$work/b.bmp" ;;
    esac
    against_bmp "$kind" "$size" "$work/p.png" "$work/b.bmp"
  done
done
