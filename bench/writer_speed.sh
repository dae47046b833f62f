#!/usr/bin/env bash
# The conversion of 24-bit BMP pictures of random colours (default template) against the write
# floor (bench/write_floor.cpp: the same script's bytes written from memory into a new file;
# its time is that of the write less that of mapping the bytes, plus that of a program's start),
# on 1, 2, 4 and 8 processors (taskset), every command of a round timed side by side in one
# hyperfine run.  With a second program (an older build, say) both are timed in the same run,
# so that their ratio is measured under the same load, the two taking turns at going first.
# Each round prints, per side and processor count: the medians of RUNS runs, the ratios, and
# the load average (1 minute) before and after the round; the summary gives the range of each
# ratio over ROUNDS rounds.
#
# usage: bench/writer_speed.sh PROGRAM [OLD_PROGRAM]
# environment: SIZES ("2048 4096 8192"), CPUS ("1 2 4 8"), ROUNDS (3), RUNS (5),
#              FIRST_CPU (0: the processors used are FIRST_CPU..FIRST_CPU+n-1),
#              TMPDIR (where the pictures and scripts go: the disk measured; default /dev/shm),
#              CXX (c++)
# needs: hyperfine, taskset, python3, a C++ compiler
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")
old=${2:+$(realpath "$2")}
sizes=${SIZES:-2048 4096 8192}
cpus=${CPUS:-1 2 4 8}
rounds=${ROUNDS:-3}
runs=${RUNS:-5}
first=${FIRST_CPU:-0}

work=$(mktemp -d "${TMPDIR:-/dev/shm}/mozaikator-writer-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/new" "$work/old"
cp "$program" "$work/new/mozaikator"
[ -n "$old" ] && cp "$old" "$work/old/mozaikator"
"${CXX:-c++}" -std=c++20 -O2 -o "$work/floor" "$root/bench/write_floor.cpp"

load() { cut -d' ' -f1 /proc/loadavg; }

echo "machine: $(nproc) processors; $(uname -r); disk: $(df -h --output=fstype "$work" | tail -1)"
printf '%-5s %4s %5s %9s %9s %9s %9s %9s %9s %11s\n' side cpus round 'new s' 'old s' 'floor s' \
  new/floor old/floor new/old load
summary=$work/summary.txt
: > "$summary"
for size in $sizes; do
  python3 "$root/bench/make_picture.py" rgb24 "$size" "$work/p.bmp"
  cp "$work/p.bmp" "$work/new/p.bmp"
  "$work/new/mozaikator" "$work/new/p.bmp" > /dev/null
  mv "$work/new/p.sqs" "$work/source.sqs"
  if [ -n "$old" ]; then
    cp "$work/p.bmp" "$work/old/p.bmp"
    "$work/old/mozaikator" "$work/old/p.bmp" > /dev/null
    cmp -s "$work/old/p.sqs" "$work/source.sqs" ||
      { echo "the old program's script differs at side $size" >&2; exit 1; }
    rm -f "$work/old/p.sqs"
  fi
  rm -f "$work/p.bmp"
  for round in $(seq "$rounds"); do
    for n in $cpus; do
      set=$first-$((first + n - 1))
      # The two programs take turns at going first, round after round: the first command of a
      # run may find the machine otherwise than the second.
      newer=(--prepare "rm -f $work/new/p.sqs" "taskset -c $set $work/new/mozaikator $work/new/p.bmp")
      older=()
      [ -n "$old" ] &&
        older=(--prepare "rm -f $work/old/p.sqs" "taskset -c $set $work/old/mozaikator $work/old/p.bmp")
      first_new=$((round % 2))
      if [ "$first_new" = 1 ]; then commands=("${newer[@]}" "${older[@]}"); else commands=("${older[@]}" "${newer[@]}"); fi
      commands+=(--prepare "rm -f $work/floor.sqs" "taskset -c $set $work/floor $work/source.sqs $work/floor.sqs"
                 --prepare "true" "taskset -c $set $work/floor $work/source.sqs -"
                 --prepare "true" "taskset -c $set $work/floor - -")
      before=$(load)
      hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" "${commands[@]}" \
        > /dev/null 2> "$work/hyperfine.txt" || { cat "$work/hyperfine.txt" >&2; exit 1; }
      after=$(load)
      python3 - "$work/t.json" "$size" "$n" "$round" "$before-$after" "${old:+old}" "$first_new" >> "$summary" <<'PY'
import json, statistics, sys
times = [statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"]]
floor = times[-3] - times[-2] + times[-1]
if not sys.argv[6]:
    new, old = times[0], float("nan")
elif sys.argv[7] == "1":
    new, old = times[0], times[1]
else:
    old, new = times[0], times[1]
print(sys.argv[2], sys.argv[3], sys.argv[4], new, old, floor, new / floor, old / floor, new / old,
      sys.argv[5])
PY
      tail -1 "$summary" | awk '{ printf "%-5s %4s %5s %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f %11s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }'
      rm -f "$work/new/p.sqs" "$work/old/p.sqs" "$work/floor.sqs"
    done
  done
  rm -f "$work/source.sqs" "$work/new/p.bmp" "$work/old/p.bmp"
done

echo
echo "Ranges over $rounds rounds (min-max):"
printf '%-5s %4s %-12s %-12s %-12s %s\n' side cpus new/floor old/floor new/old 'load (1 min)'
awk '{ k = $1 " " $2; split($10, l, "-")
       for (i = 7; i <= 9; i++) { if (!((k, i) in lo) || $i < lo[k, i]) lo[k, i] = $i; if (!((k, i) in hi) || $i > hi[k, i]) hi[k, i] = $i }
       for (j = 1; j <= 2; j++) { if (!(k in lmin) || l[j] < lmin[k]) lmin[k] = l[j]; if (!(k in lmax) || l[j] > lmax[k]) lmax[k] = l[j] }
       if (!(k in seen)) { seen[k] = 1; order[++n] = k } }
     END { for (i = 1; i <= n; i++) { k = order[i]; split(k, f, " ")
             printf "%-5s %4s %-12s %-12s %-12s %s-%s\n", f[1], f[2], sprintf("%.2f-%.2f", lo[k, 7], hi[k, 7]),
               sprintf("%.2f-%.2f", lo[k, 8], hi[k, 8]), sprintf("%.2f-%.2f", lo[k, 9], hi[k, 9]), lmin[k], lmax[k] } }' "$summary"
