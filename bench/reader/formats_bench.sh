#!/usr/bin/env bash
# Read benchmark of the input formats: wall time of `QUERN FILE 1 0` (read the
# instance, build all lists, make no try) on one large generated instance
# written four ways (old "p wcnf" format, 2022 format, gzip, xz), each next
# to the plain tool pipeline that reads the same bytes:
#
#   old format     QUERN FILE 1 0          wc -w FILE
#   2022 format    QUERN FILE 1 0          wc -w FILE
#   gzip           QUERN FILE.gz 1 0       zcat FILE.gz | wc -w
#   xz             QUERN FILE.xz 1 0       xzcat FILE.xz | wc -w
#
# and, when a second build is given, the old-format read of that build beside
# this one's. Runs are interleaved and the best of ROUNDS (default 3) is kept,
# with the page cache warm.
#
#   formats_bench.sh BUILD_DIR [OTHER_BUILD_DIR] [-- SIZE_MB [SHAPE]]
#
# SIZE_MB (default 120) and SHAPE (uniform or local, default local) are
# passed to bench/solver/gen_wcnf.py; files go to $READ_BENCH_DIR or /tmp and
# are reused.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=""
other=""
size_mb=120
shape=local
rounds=${ROUNDS:-3}
while [[ $# -gt 0 ]]; do
    case $1 in
    --) shift; size_mb=${1:-120}; shape=${2:-local}; break ;;
    *) if [[ -z $build ]]; then build=$1; else other=$1; fi; shift ;;
    esac
done
if [[ -z $build || ! -x $build/bin/QUERN ]]; then
    echo "usage: $0 BUILD_DIR [OTHER_BUILD_DIR] [-- SIZE_MB [uniform|local]]" >&2
    exit 2
fi
for tool in zcat xzcat gzip xz wc python3; do
    command -v $tool > /dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done
out_dir=${READ_BENCH_DIR:-/tmp}
quern=$build/bin/QUERN

old=$(python3 "$here/../solver/gen_wcnf.py" --size-mb "$size_mb" --out-dir "$out_dir" --shape "$shape")
new=${old%.wcnf}_2022.wcnf
if [[ ! -s $new ]]; then
    # The hard clauses carry the header's top weight; in the 2022 format they
    # become "h" lines and the "p" line goes.
    top=$(grep -m1 '^p ' "$old" | awk '{print $5}')
    awk -v top="$top" '/^p / { next } $1 == top { $1 = "h" } { print }' "$old" > "$new.tmp"
    mv "$new.tmp" "$new"
fi
[[ -s $old.gz ]] || gzip -c -6 "$old" > "$old.gz"
[[ -s $old.xz ]] || xz -c -6 -T1 "$old" > "$old.xz"

# The reads must succeed and agree before anything is timed.
reference=$("$quern" "$old" 1 0 | head -1)
for f in "$new" "$old.gz" "$old.xz"; do
    got=$("$quern" "$f" 1 0 | head -1)
    if [[ $got != "$reference" ]]; then
        echo "$0: QUERN did not read $f: $got" >&2
        exit 1
    fi
done

cat "$old" "$new" "$old.gz" "$old.xz" > /dev/null

wall() {
    local t0 t1
    t0=$EPOCHREALTIME
    eval "$1" > /dev/null
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

declare -A best
labels=()
add() { labels+=("$1@@$2"); }
add "old format: QUERN" "'$quern' '$old' 1 0"
add "old format: wc -w" "wc -w '$old'"
if [[ -n $other ]]; then add "old format: other build" "'$other/bin/QUERN' '$old' 1 0"; fi
add "2022 format: QUERN" "'$quern' '$new' 1 0"
add "2022 format: wc -w" "wc -w '$new'"
add "gzip: QUERN" "'$quern' '$old.gz' 1 0"
add "gzip: zcat | wc -w" "zcat '$old.gz' | wc -w"
add "xz: QUERN" "'$quern' '$old.xz' 1 0"
add "xz: xzcat | wc -w" "xzcat '$old.xz' | wc -w"

for ((i = 1; i <= rounds; i++)); do
    for entry in "${labels[@]}"; do
        label=${entry%%@@*}
        cmd=${entry#*@@}
        t=$(wall "$cmd")
        best[$label]=$(min "${best[$label]:-}" "$t")
    done
done

echo "file: $old ($(stat -c %s "$old") bytes, shape $shape); best of $rounds, seconds"
printf '%-26s %8s\n' "command" "wall s"
for entry in "${labels[@]}"; do
    label=${entry%%@@*}
    printf '%-26s %8.3f\n' "$label" "${best[$label]}"
done
ratio() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "old format read / wc -w:            $(ratio 'old format: QUERN' 'old format: wc -w')"
if [[ -n $other ]]; then
    echo "old format read, this / other build: $(ratio 'old format: QUERN' 'old format: other build')"
fi
echo "2022 format read / wc -w:           $(ratio '2022 format: QUERN' '2022 format: wc -w')"
echo "gzip read / zcat | wc -w:           $(ratio 'gzip: QUERN' 'gzip: zcat | wc -w')  (target <= 1.3)"
echo "xz read / xzcat | wc -w:            $(ratio 'xz: QUERN' 'xz: xzcat | wc -w')  (target <= 1.3)"
