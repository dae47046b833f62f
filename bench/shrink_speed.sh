#!/usr/bin/env bash
# A photograph shrunk to a mosaic against decoding it alone: the whole program with Width=200
# and Height=150 in its cfg.ini, converting a 4000 x 3000 JPEG picture (photograph-like
# gradients with noise, cjpeg -quality 90, 4:2:0) into the script of its 200 x 150 mosaic,
# timed side by side with `djpeg -outfile /dev/null` decoding the same file, by hyperfine.
# Each round prints both medians and their ratio; the last line gives the range of the ratios.
# Goal: at most 1.3.
#
# usage: bench/shrink_speed.sh [PROGRAM]   (default: build-perf/mozaikator, a Release build)
# environment: ROUNDS (3), RUNS (20), WIDTH (4000), HEIGHT (3000), TMPDIR
# needs: hyperfine, python3, libjpeg-turbo-progs (cjpeg, djpeg)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-perf/mozaikator}")
rounds=${ROUNDS:-3}
runs=${RUNS:-20}
width=${WIDTH:-4000}
height=${HEIGHT:-3000}

work=$(mktemp -d "${TMPDIR:-/tmp}/mozaikator-shrink-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$program" "$work/bin/mozaikator"
printf '[Nastaveni]\r\nWidth=200\r\nHeight=150\r\n' >"$work/bin/cfg.ini"

# The picture: red across, green down, blue along the diagonal, each with noise of 0 to 3, as
# bench/make_picture.py's png-photo (rows made as big numbers, so that it takes a second).
python3 - "$width" "$height" "$work/p.ppm" <<'PY'
import os, sys
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
stride = 3 * w
base = bytearray(stride)
for x in range(w):
    base[3 * x] = x * 251 // w
    base[3 * x + 2] = x * 125 // w
base = int.from_bytes(base, "big")
green = int.from_bytes(bytes([0, 1, 0]) * w, "big")
blue = int.from_bytes(bytes([0, 0, 1]) * w, "big")
pool = os.urandom(stride * 67).translate(bytes(b % 4 for b in range(256)))
rows, state = [], 12345
for y in range(h):
    state = (state * 1103515245 + 12345) % (1 << 31)
    at = 3 * (state % (len(pool) // 3 - w))
    noise = int.from_bytes(pool[at:at + stride], "big")
    value = base + noise + green * (y * 251 // h) + blue * (y * 125 // h)
    rows.append(value.to_bytes(stride, "big"))
with open(out, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.writelines(rows)
PY
cjpeg -quality 90 "$work/p.ppm" >"$work/p.jpg"
rm "$work/p.ppm"
"$work/bin/mozaikator" "$work/p.jpg" | grep -q "^Rozmery: X=200 Y=" ||
  { echo "the mosaic is not 200 pixels wide" >&2; exit 1; }

printf '%-6s %10s %12s %10s\n' round 'djpeg s' 'mosaic s' ratio
for round in $(seq "$rounds"); do
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/t.json" \
    "djpeg -outfile /dev/null $work/p.jpg" \
    --prepare "rm -f $work/p.sqs" "$work/bin/mozaikator $work/p.jpg" \
    >/dev/null 2>"$work/hyperfine.txt" || { cat "$work/hyperfine.txt" >&2; exit 1; }
  python3 - "$work/t.json" "$round" <<'PY' | tee -a "$work/ratios.txt"
import json, statistics, sys
djpeg, mosaic = (statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"])
print("%-6s %10.4f %12.4f %10.2f" % (sys.argv[2], djpeg, mosaic, mosaic / djpeg))
PY
done
awk '{ r = $4; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
     END { printf "ratio %.2f to %.2f over %d rounds (goal: at most 1.3)\n", lo, hi, NR }' \
  "$work/ratios.txt"
