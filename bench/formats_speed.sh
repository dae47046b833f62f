#!/usr/bin/env bash
# JPEG, GIF, WebP, TIFF, HEIC and AVIF pictures against the 24-bit BMP picture of the same
# pixels: the whole program, as a user runs it, on photograph-like content
# (bench/make_picture.py's gradients with noise) with the default template, timed side by side
# with hyperfine.  The JPEG file is cjpeg's at quality 90 (4:2:0), the WebP file cwebp's at
# quality 80 (lossy); the GIF file holds the picture in 256 colours; the TIFF files are
# ppm2tiff's uncompressed one (a single strip, which libtiff reads in strips of about 8 KiB) and
# tiffcp's LZW of it (with the horizontal predictor, strips of 16 rows); the HEIC file
# heif-enc's at quality 90 (x265, 4:2:0), the AVIF file avifenc's at its default quality
# (libaom, speed 8, 4:4:4); heic-grid the same HEIC as a grid of 512 x 512 tiles (sizes a multiple
# of 512), as phones write their photographs.  The BMP twin of each holds the pixels the format's own decoder
# gives (djpeg, dwebp, heif-convert; the 256 colours for GIF; the source's own for TIFF), and
# the two scripts must be equal.  Goals: JPEG and GIF at most 1.5 x the BMP time, WebP at most
# 2 x, TIFF at most 1.3 x, HEIC and AVIF at most 3 x.
#
# usage: bench/formats_speed.sh [PROGRAM]   (default: build-perf/mozaikator, a Release build)
# environment: SIZES ("2048"), KINDS ("jpeg gif webp tiff tiff-lzw heic heic-grid avif"), RUNS (10),
# TMPDIR, HEIC_QUALITY (heif-enc's -q, 90)
# needs: hyperfine, python3, libjpeg-turbo-progs (cjpeg, djpeg), webp (cwebp, dwebp),
# libtiff-tools (ppm2tiff, tiffcp), libheif-examples (heif-enc, heif-convert), libavif-bin
# (avifenc), python3-pil
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-perf/mozaikator}")
sizes=${SIZES:-2048}
kinds=${KINDS:-jpeg gif webp tiff tiff-lzw heic heic-grid avif}
runs=${RUNS:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-formats-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/mozaikator"
pictures=$root/bench/formats_pictures.py

source "$root/bench/against_bmp.sh"
against_bmp_header
for size in $sizes; do
  python3 "$root/bench/make_picture.py" png-photo "$size" "$work/source.png" "$work/source.bmp"
  python3 "$pictures" ppm "$work/source.bmp" "$work/source.ppm"
  for kind in $kinds; do
    case $kind in
      jpeg)
        cjpeg -quality 90 "$work/source.ppm" >"$work/p.jpg"
        djpeg -pnm "$work/p.jpg" >"$work/twin.ppm"
        python3 "$pictures" bmp "$work/twin.ppm" "$work/b.bmp"
        picture=$work/p.jpg ;;
      webp)
        cwebp -quiet -q 80 "$work/source.ppm" -o "$work/p.webp"
        dwebp -quiet "$work/p.webp" -ppm -o "$work/twin.ppm"
        python3 "$pictures" bmp "$work/twin.ppm" "$work/b.bmp"
        picture=$work/p.webp ;;
      gif)
        python3 "$pictures" gif "$work/source.bmp" "$work/p.gif" "$work/b.bmp"
        picture=$work/p.gif ;;
      tiff)
        ppm2tiff -c none "$work/source.ppm" "$work/p.tif"
        cp "$work/source.bmp" "$work/b.bmp"
        picture=$work/p.tif ;;
      tiff-lzw)
        ppm2tiff -c none "$work/source.ppm" "$work/u.tif"
        tiffcp -c lzw:2 -r 16 "$work/u.tif" "$work/p.tif"
        cp "$work/source.bmp" "$work/b.bmp"
        picture=$work/p.tif ;;
      heic-grid)
        # A grid of 512 x 512 HEVC tiles, as phones write their photographs, each tile coded
        # without wavefront rows (x265's wpp=0), so that only the tiles are decoded in parallel.
        python3 - "$work" "$size" <<'PY'
import sys
from PIL import Image
work, size = sys.argv[1], int(sys.argv[2])
im = Image.open(work + "/source.png")
for row in range(size // 512):
    for column in range(size // 512):
        im.crop((column * 512, row * 512, column * 512 + 512, row * 512 + 512)).save(
            "%s/tile-%03d-%03d.png" % (work, row, column))
PY
        for tile in "$work"/tile-*.png; do
          heif-enc -q "${HEIC_QUALITY:-90}" -p x265:wpp=0 "$tile" -o "${tile%.png}.heic" >/dev/null
        done
        python3 "$root/tests/fixtures/formats/make_heic_grid.py" $((size / 512)) $((size / 512)) \
          512 512 "$work/p.heic" "$work"/tile-*.heic
        rm -f "$work"/tile-*
        heif-convert "$work/p.heic" "$work/twin.png" >/dev/null
        python3 "$pictures" png "$work/twin.png" "$work/b.bmp"
        picture=$work/p.heic ;;
      heic | avif)
        if [ "$kind" = heic ]; then
          heif-enc -q "${HEIC_QUALITY:-90}" "$work/source.png" -o "$work/p.heic" >/dev/null
        else
          avifenc -s 8 "$work/source.png" "$work/p.avif" >/dev/null
        fi
        heif-convert "$work/p.$kind" "$work/twin.png" >/dev/null
        python3 "$pictures" png "$work/twin.png" "$work/b.bmp"
        picture=$work/p.$kind ;;
      *) echo "unknown kind $kind" >&2; exit 2 ;;
    esac
    against_bmp "$kind" "$size" "$picture" "$work/b.bmp"
  done
done
