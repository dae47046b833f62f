# Sourced by the bench scripts that time a picture against the 24-bit BMP picture of the same
# pixels: both converted once and their scripts compared, then both timed side by side with
# hyperfine (the scripts removed before every run), and one row printed: kind, side, the two
# files' sizes, the medians, their ratio.  Needs $work (a scratch folder holding the program as
# $work/mozaikator, the pictures and scripts) and $runs.

against_bmp_header() {
  printf '%-18s %5s %10s %10s %10s %10s %9s\n' kind side 'file MB' 'bmp MB' 'file s' 'bmp s' 'file/bmp'
}

# against_bmp KIND SIDE PICTURE BMP (PICTURE and BMP in $work, with different names)
against_bmp() {
  local kind=$1 size=$2 picture=$3 bmp=$4
  "$work/mozaikator" "$picture" >/dev/null
  mv "${picture%.*}.sqs" "$work/file.sqs"
  "$work/mozaikator" "$bmp" >/dev/null
  cmp -s "$work/file.sqs" "${bmp%.*}.sqs" ||
    { echo "the scripts of the $kind and the BMP picture differ" >&2; exit 1; }
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" \
    --prepare "rm -f ${picture%.*}.sqs" "$work/mozaikator $picture" \
    --prepare "rm -f ${bmp%.*}.sqs" "$work/mozaikator $bmp" >/dev/null 2>"$work/hyperfine.txt" ||
    { cat "$work/hyperfine.txt" >&2; exit 1; }
  python3 - "$work/t.json" "$kind" "$size" "$(stat -c %s "$picture")" "$(stat -c %s "$bmp")" <<'PY'
import json, statistics, sys
file, bmp = (statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"])
print("%-18s %5s %10.1f %10.1f %10.3f %10.3f %9.2f" % (sys.argv[2], sys.argv[3], int(sys.argv[4]) / 1e6,
                                                       int(sys.argv[5]) / 1e6, file, bmp, file / bmp))
PY
}
