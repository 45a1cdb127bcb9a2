#!/usr/bin/env bash
# Read benchmark: wall time of `QUERN FILE 1 0` (read the instance, build all
# lists, make no try) against `wc -w FILE` on the same large generated WCNF
# file, measured side by side (interleaved, best of 3 each) with the page
# cache warm.
#
#   read_bench.sh BUILD_DIR [SIZE_MB [OUT_DIR]]
#
# SIZE_MB (default 120) is the size of the generated file; OUT_DIR (default
# /tmp, or $READ_BENCH_DIR) is where it is written and reused.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
    echo "usage: $0 BUILD_DIR [SIZE_MB [OUT_DIR]]" >&2
    exit 2
fi
build_dir=$1
size_mb=${2:-120}
out_dir=${3:-${READ_BENCH_DIR:-/tmp}}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
quern=$build_dir/bin/QUERN
rounds=3

if [[ ! -x $quern ]]; then
    echo "$0: $quern not found; build the QUERN target first" >&2
    exit 2
fi
if ! [[ $size_mb =~ ^[0-9]+$ ]] || (( size_mb < 1 )); then
    echo "$0: SIZE_MB must be a positive integer" >&2
    exit 2
fi

# One measurement per shape of generated file: "uniform" (variables drawn
# from all of them: the worst case for memory locality) and "local" (clauses
# draw from a window of nearby variables, as encodings of real problems do).
measure_shape() {
local shape=$1
local file bytes header best_quern best_wc tq tw
file=$(python3 "$here/gen_wcnf.py" --size-mb "$size_mb" --out-dir "$out_dir" --shape "$shape")
bytes=$(stat -c %s "$file")
header=$(grep -m1 '^p ' "$file")

# Warm the page cache so both programs read from memory.
cat "$file" > /dev/null
cat "$file" > /dev/null

# Wall time in seconds of one run of "$@", standard output discarded;
# fails when the command fails.
wall() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" > /dev/null
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

# A run that does not print the banner means QUERN refused the file.
if ! "$quern" "$file" 1 0 | grep -q '^# QUERN'; then
    echo "$0: QUERN did not read $file:" >&2
    "$quern" "$file" 1 0 | head -3 >&2
    exit 1
fi

best_quern=""
best_wc=""
for ((i = 1; i <= rounds; i++)); do
    tq=$(wall "$quern" "$file" 1 0)
    tw=$(wall wc -w "$file")
    printf 'round %d: QUERN %8.3f s   wc -w %8.3f s\n' "$i" "$tq" "$tw"
    best_quern=$(min "$best_quern" "$tq")
    best_wc=$(min "$best_wc" "$tw")
done

echo
echo "shape:  $shape"
echo "file:   $file"
echo "size:   $bytes bytes; header: $header"
awk -v b="$bytes" -v q="$best_quern" -v w="$best_wc" 'BEGIN {
    mb = b / 1e6
    printf "%-22s %10s %12s\n", "program (best of 3)", "wall s", "MB/s"
    printf "%-22s %10.3f %12.1f\n", "QUERN FILE 1 0", q, mb / q
    printf "%-22s %10.3f %12.1f\n", "wc -w FILE", w, mb / w
    printf "ratio QUERN / wc -w:   %.2f  (target <= 1.5)\n", q / w
}'
}

for shape in uniform local; do
    measure_shape "$shape"
    echo
done
