#!/usr/bin/env bash
# Run benchmark: `QUERN FILE 1 10` on sample instances from small to large,
# reporting per instance the wall and CPU time (user + sys), the number of
# steps and the steps per second.
#
#   run_bench.sh BUILD_DIR [INSTANCE...]
#
# Instances are looked up in $INSTANCES_DIR, or else in shared/instances
# beside the repository (../shared/instances from its root); names are
# relative to that folder (or absolute paths). Without names, a fixed
# selection spanning 100 to 22000 variables is run.
#
# Steps are derived, not counted: every try runs at most max_flips - 1 steps,
# with max_flips = min(500 x variables, 500000) from the header, so 10 tries
# make at most 10 x (max_flips - 1). A try stops early only when it reaches
# a feasible assignment of cost 0, so when the final cost is 0 the figure is
# an upper bound (marked "<=") and so is the rate derived from it.
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [INSTANCE...]" >&2
    exit 2
fi
build_dir=$1
shift
quern=$build_dir/bin/QUERN
tries=10
if [[ ! -x $quern ]]; then
    echo "$0: $quern not found; build the QUERN target first" >&2
    exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$here/../.." && pwd)
inst_dir=${INSTANCES_DIR:-$repo_root/../shared/instances}
if [[ ! -d $inst_dir ]]; then
    echo "No instance folder at $inst_dir (set INSTANCES_DIR to use another); nothing to run."
    exit 0
fi
inst_dir=$(cd "$inst_dir" && pwd)

if [[ $# -gt 0 ]]; then
    instances=("$@")
else
    instances=(
        mse-random-wms/file_rwms_wcnf_L2_V100_C300_0.wcnf
        random-ksat/r3unsat_250.cnf
        mse-frb-weighted/frb25-13-1.wcnf
        misc-wcnf/Instance1_11200.wcnf
        mse-planning/driverlog02bc.wcsp.wcnf
        misc-wcnf/large_industrial.wcnf
        mse-hs-timetabling/ItalyInstance1.xml.wcnf
        mse-circuit-debugging/s15850-bug-onevec-gate-0.dimacs.seq.filtered.cnf
    )
fi

work=$(mktemp -d /tmp/quern_run_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "QUERN: $quern"
echo "instances: $inst_dir"
echo "command: QUERN FILE 1 $tries"
echo
printf '%-70s %7s %8s %9s %9s %13s %13s %10s\n' \
    instance vars clauses "wall s" "cpu s" steps "steps/cpu-s" cost
ran=0
for name in "${instances[@]}"; do
    if [[ $name = /* ]]; then file=$name; else file=$inst_dir/$name; fi
    if [[ ! -f $file ]]; then
        printf '%-70s missing, skipped\n' "$name"
        continue
    fi
    header=$(grep -m1 '^p ' "$file" || true)
    read -r _ _ nvars nclauses _ <<< "$header"
    if ! [[ ${nvars:-} =~ ^[0-9]+$ ]]; then
        printf '%-70s no "p" header, skipped\n' "$name"
        continue
    fi

    status=0
    # bash's time keyword: wall, user and sys of the child to the millisecond.
    TIMEFORMAT='%3R %3U %3S'
    { time "$quern" "$file" 1 "$tries" > "$work/out" 2> "$work/err" || status=$?; } 2> "$work/time"
    if [[ $status -ne 0 ]]; then
        printf '%-70s QUERN failed (status %d): %s\n' "$name" "$status" "$(head -c 200 "$work/out")"
        continue
    fi
    read -r wall user sys < "$work/time"
    # Cost field of the last result line: the best cost over all tries.
    cost=$(awk '$1 ~ /^[0-9]+$/ { c = $3 } END { print c }' "$work/out")

    awk -v name="$name" -v n="$nvars" -v m="$nclauses" -v t="$tries" -v wall="$wall" \
        -v user="$user" -v sys="$sys" -v cost="$cost" 'BEGIN {
        max_flips = 500 * n < 500000 ? 500 * n : 500000
        steps = max_flips > 1 ? t * (max_flips - 1) : 0
        bound = (cost == "0") ? "<=" : ""
        cpu = user + sys
        rate = cpu > 0 ? sprintf("%s%.0f", bound, steps / cpu) : "-"
        printf "%-70s %7d %8d %9.3f %9.3f %13s %13s %10s\n", name, n, m, wall, cpu,
               bound steps, rate, cost
    }'
    ran=$((ran + 1))
done
echo
echo "steps: 10 x (max_flips - 1), max_flips = min(500 x vars, 500000); '<=' marks an upper"
echo "bound (the best cost is 0, so some tries may have stopped early). cpu s = user + sys,"
echo "reading included. cost: the best cost over the $tries tries."
[[ $ran -gt 0 ]] || echo "No instance was run."
