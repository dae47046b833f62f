#!/usr/bin/env bash
# TGA pictures against the 24-bit BMP picture of the same pixels: the whole program, as a user
# runs it, on photograph-like content (bench/make_picture.py's gradients with noise) with the
# default template, timed side by side with hyperfine.  The TGA files are 24-bit, their rows
# from the bottom as the BMP file's, uncompressed and run-length; the two scripts must be
# equal.  Goal: at most 1.3 x the BMP time.
#
# usage: bench/tga_speed.sh [PROGRAM]   (default: build-perf/mozaikator, a Release build)
# environment: SIZES ("2048"), RUNS (10), TMPDIR
# needs: hyperfine, python3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-perf/mozaikator}")
sizes=${SIZES:-2048}
runs=${RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-tga-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/mozaikator"
pictures=$root/bench/formats_pictures.py

source "$root/bench/against_bmp.sh"
against_bmp_header
for size in $sizes; do
  python3 "$root/bench/make_picture.py" png-photo "$size" "$work/source.png" "$work/b.bmp"
  python3 "$pictures" tga "$work/b.bmp" "$work/p.tga"
  against_bmp tga "$size" "$work/p.tga" "$work/b.bmp"
  python3 "$pictures" tga "$work/b.bmp" "$work/r.tga" rle
  against_bmp tga-rle "$size" "$work/r.tga" "$work/b.bmp"
done
