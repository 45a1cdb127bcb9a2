#!/usr/bin/env bash
# Read benchmark: wall time of `QUERN FILE 1 0` (read the instance, build all
# lists, make no try) against `wc -w FILE` on the same large generated WCNF
# file, measured side by side (interleaved, best of 3 each) with the page
# cache warm. With --against, a second build's QUERN is run in the same
# rounds, so that two builds are compared under the same conditions.
#
#   read_bench.sh [--against OTHER_BUILD_DIR] BUILD_DIR [SIZE_MB [OUT_DIR]]
#
# SIZE_MB (default 120) is the size of the generated file; OUT_DIR (default
# /tmp, or $READ_BENCH_DIR) is where it is written and reused. ROUNDS
# (default 3) sets the number of rounds. Besides the best wall time, each
# QUERN line shows the CPU time (user + system) and peak resident memory of
# its fastest run, when /usr/bin/time is there to measure them.
set -euo pipefail

usage() {
    echo "usage: $0 [--against OTHER_BUILD_DIR] BUILD_DIR [SIZE_MB [OUT_DIR]]" >&2
    exit 2
}
other_dir=""
if [[ ${1:-} == --against ]]; then
    [[ $# -ge 2 ]] || usage
    other_dir=$2
    shift 2
fi
if [[ $# -lt 1 || $# -gt 3 ]]; then
    usage
fi
build_dir=$1
size_mb=${2:-120}
out_dir=${3:-${READ_BENCH_DIR:-/tmp}}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rounds=${ROUNDS:-3}

programs=("$build_dir/bin/QUERN")
labels=("QUERN FILE 1 0")
if [[ -n $other_dir ]]; then
    programs+=("$other_dir/bin/QUERN")
    labels=("QUERN ($build_dir)" "QUERN ($other_dir)")
fi
for quern in "${programs[@]}"; do
    if [[ ! -x $quern ]]; then
        echo "$0: $quern not found; build the QUERN target first" >&2
        exit 2
    fi
done
if ! [[ $size_mb =~ ^[0-9]+$ ]] || (( size_mb < 1 )); then
    echo "$0: SIZE_MB must be a positive integer" >&2
    exit 2
fi
if ! [[ $rounds =~ ^[0-9]+$ ]] || (( rounds < 1 )); then
    echo "$0: ROUNDS must be a positive integer" >&2
    exit 2
fi
timer=""
[[ -x /usr/bin/time ]] && timer=/usr/bin/time
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Wall time in seconds of one run of "$@", standard output discarded; with
# /usr/bin/time, "$scratch/usage" gets "USER SYS MAXRSS_KB" of the run.
# Fails when the command fails.
wall() {
    local t0 t1
    t0=$EPOCHREALTIME
    if [[ -n $timer ]]; then
        "$timer" -f "%U %S %M" -o "$scratch/usage" "$@" > /dev/null
    else
        "$@" > /dev/null
    fi
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

# One measurement per shape of generated file: "uniform" (variables drawn
# from all of them: the worst case for memory locality) and "local" (clauses
# draw from a window of nearby variables, as encodings of real problems do).
measure_shape() {
    local shape=$1
    local file bytes header i p t best_wc tw
    local -a best usage
    file=$(python3 "$here/gen_wcnf.py" --size-mb "$size_mb" --out-dir "$out_dir" --shape "$shape")
    bytes=$(stat -c %s "$file")
    header=$(grep -m1 '^p ' "$file")

    # Warm the page cache so both programs read from memory.
    cat "$file" > /dev/null
    cat "$file" > /dev/null

    # A run that does not print the banner means QUERN refused the file.
    for quern in "${programs[@]}"; do
        if ! "$quern" "$file" 1 0 | grep -q '^# QUERN'; then
            echo "$0: $quern did not read $file:" >&2
            "$quern" "$file" 1 0 | head -3 >&2
            exit 1
        fi
    done

    best_wc=""
    local -a order
    for ((i = 1; i <= rounds; i++)); do
        # The builds take turns at going first (see the README: on some
        # machines every other large run is slow in the kernel, whichever
        # program it is, so a fixed order would favour one build).
        order=("${!programs[@]}")
        if (( i % 2 == 0 && ${#programs[@]} == 2 )); then order=(1 0); fi
        printf 'round %d:' "$i"
        for p in "${order[@]}"; do
            t=$(wall "${programs[$p]}" "$file" 1 0)
            printf '   %s %8.3f s' "${labels[$p]}" "$t"
            if [[ -z ${best[$p]:-} ]] || awk -v a="$t" -v b="${best[$p]}" 'BEGIN { exit !(a < b) }'; then
                best[$p]=$t
                usage[$p]=$([[ -n $timer ]] && cat "$scratch/usage" || echo "")
            fi
        done
        tw=$(wall wc -w "$file")
        printf '   wc -w %8.3f s\n' "$tw"
        if [[ -z $best_wc ]] || awk -v a="$tw" -v b="$best_wc" 'BEGIN { exit !(a < b) }'; then best_wc=$tw; fi
    done

    echo
    echo "shape:  $shape"
    echo "file:   $file"
    echo "size:   $bytes bytes; header: $header"
    printf '%-40s %8s %8s %10s %10s %10s\n' "program (best of $rounds)" "wall s" "MB/s" "CPU s" "peak MB" "/ wc -w"
    for p in "${!programs[@]}"; do
        awk -v b="$bytes" -v q="${best[$p]}" -v w="$best_wc" -v u="${usage[$p]}" -v name="${labels[$p]}" 'BEGIN {
            split(u, f, " ")
            cpu = (u == "") ? "-" : sprintf("%.2f", f[1] + f[2])
            rss = (u == "") ? "-" : sprintf("%.0f", f[3] / 1024)
            printf "%-40s %8.3f %8.1f %10s %10s %10.2f\n", name, q, b / 1e6 / q, cpu, rss, q / w
        }'
    done
    awk -v b="$bytes" -v w="$best_wc" 'BEGIN { printf "%-40s %8.3f %8.1f\n", "wc -w FILE", w, b / 1e6 / w }'
    echo "target: QUERN / wc -w <= 1.5"
}

for shape in uniform local; do
    measure_shape "$shape"
    echo
done
