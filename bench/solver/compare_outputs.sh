#!/usr/bin/env bash
# Identity check between two builds of QUERN: runs `QUERN FILE SEED TRIES`
# with both on every instance file under the instance folder and compares
# standard output and exit status byte for byte. A change that must keep
# QUERN's behaviour (its output for an instance and seed is the contract)
# is checked with this against the build it replaces.
#
#   compare_outputs.sh OLD_BUILD_DIR NEW_BUILD_DIR [SEEDS [TRIES]]
#
# SEEDS is a comma-separated list (default 1,2,3), TRIES the try count of
# every run (default 2). Instances are taken from $INSTANCES_DIR, or else
# from shared/instances beside the repository (../shared/instances from its
# root); without either the script says so and exits with status 0. Files
# that QUERN refuses (the 2022 format, say) are compared too: the same
# error line and status are expected from both.
#
# Each pair of runs goes side by side (old and new at once, on two cores);
# the script prints one line per run, the two CPU times, and a summary, and
# exits with status 1 when any output differs.
set -uo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR [SEEDS [TRIES]]" >&2
    exit 2
fi
old=$1/bin/QUERN
new=$2/bin/QUERN
IFS=, read -r -a seeds <<<"${3:-1,2,3}"
tries=${4:-2}
for q in "$old" "$new"; do
    if [[ ! -x $q ]]; then
        echo "$0: $q not found; build the QUERN target first" >&2
        exit 2
    fi
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$here/../.." && pwd)
inst_dir=${INSTANCES_DIR:-$repo_root/../shared/instances}
if [[ ! -d $inst_dir ]]; then
    echo "No instance folder at $inst_dir (set INSTANCES_DIR to use another); nothing to compare."
    exit 0
fi
inst_dir=$(cd "$inst_dir" && pwd)

work=$(mktemp -d /tmp/quern_compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One run: output, status and CPU seconds (user + sys) into files under $work.
run_one() {
    local quern=$1 file=$2 seed=$3 tag=$4
    /usr/bin/time -f "%U %S" -o "$work/$tag.time" "$quern" "$file" "$seed" "$tries" \
        >"$work/$tag.out" 2>/dev/null
    echo $? >"$work/$tag.status"
}

same=0
differ=0
while IFS= read -r file; do
    rel=${file#"$inst_dir"/}
    for seed in "${seeds[@]}"; do
        run_one "$old" "$file" "$seed" old &
        run_one "$new" "$file" "$seed" new &
        wait
        t_old=$(awk 'END {printf "%.2f", $1 + $2}' "$work/old.time")
        t_new=$(awk 'END {printf "%.2f", $1 + $2}' "$work/new.time")
        if cmp -s "$work/old.out" "$work/new.out" &&
            cmp -s "$work/old.status" "$work/new.status"; then
            same=$((same + 1))
            verdict=same
        else
            differ=$((differ + 1))
            verdict=DIFFERENT
        fi
        printf '%-9s %-70s seed %-3s old %7ss new %7ss\n' "$verdict" "$rel" "$seed" "$t_old" "$t_new"
    done
done < <(find "$inst_dir" -type f \( -name '*.cnf' -o -name '*.wcnf' \) | sort)

echo "$same runs identical, $differ different (seeds ${seeds[*]}, $tries tries each)"
[[ $differ -eq 0 ]]
