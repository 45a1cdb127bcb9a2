#!/usr/bin/env bash
# Start-up cost: wall time of 200 runs of each program given on a 2-variable
# instance (per run, in milliseconds), the programs taking turns in 4 rounds;
# the best round counts.
#   startup.sh PROGRAM...     e.g. startup.sh build/bin/keystone /tmp/other/keystone
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
tiny=$(mktemp --suffix=.wcnf)
trap 'rm -f "$tiny"' EXIT
printf 'p wcnf 2 2 10\n10 1 2 0\n1 -1 0\n' > "$tiny"
declare -A best
for round in 1 2 3 4; do
    for p in "$@"; do
        start=$(date +%s%N)
        for _ in $(seq 200); do "$p" "$tiny" > /dev/null 2>&1 || true; done
        ms=$(( ($(date +%s%N) - start) / 200000 ))
        if [[ -z ${best[$p]:-} || $ms -lt ${best[$p]} ]]; then best[$p]=$ms; fi
    done
done
for p in "$@"; do printf '%-50s %6.2f ms per run\n' "$p" "$(echo "${best[$p]} / 1000" | bc -l)"; done
