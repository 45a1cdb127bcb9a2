#!/usr/bin/env bash
# Campaign overhead: a campaign of RUNS runs of QUERN on a trivial instance
# (one seed each, one try) against the same RUNS commands started from a
# shell loop with the same parallelism, side by side, best of ROUNDS rounds
# taken alternately. Prints both wall times, their ratio, and the campaign's
# cost per run.
#
#   overhead.sh BUILD_DIR [RUNS=200] [JOBS=2] [ROUNDS=3] [RUNS_PER_JOB=1]
#
# The instance is the bundled tests/fixtures/msakai_weighted-partial-maxsat.wcnf
# (4 variables), so nearly all the time measured is starting, watching,
# checking and recording runs.
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [RUNS] [JOBS] [ROUNDS]" >&2
    exit 2
fi
bin=$(cd "$1/bin" && pwd)
runs=${2:-200}
jobs=${3:-2}
rounds=${4:-3}
per_job=${5:-1}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
inst=$here/../../tests/fixtures/msakai_weighted-partial-maxsat.wcnf
for prog in QUERN campaign wcnf-check; do
    [[ -x $bin/$prog ]] || { echo "$0: $bin/$prog not found; build first" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

shell_loop() {
    local dir=$tmp/loop.$1 s
    mkdir -p "$dir"
    for s in $(seq 1 "$runs"); do
        while (( $(jobs -rp | wc -l) >= jobs )); do wait -n; done
        "$bin/QUERN" "$inst" "$s" 1 > "$dir/$s.out" &
    done
    wait
}

campaign_run() {
    "$bin/campaign" run --out "$tmp/campaign.$1" --quiet --jobs "$jobs" --runs-per-job "$per_job" --solver quern \
        --seeds "1-$runs" --quern-tries 1 --timeout 60 "$inst"
    local n
    n=$(($(wc -l < "$tmp/campaign.$1/results.csv") - 1))
    [[ $n -eq $runs ]] || { echo "$0: campaign recorded $n of $runs runs" >&2; exit 1; }
}

best_loop=""
best_campaign=""
for r in $(seq 1 "$rounds"); do
    t0=$(now); shell_loop "$r"; t1=$(now)
    campaign_run "$r"; t2=$(now)
    loop=$(calc "$t1 - $t0")
    camp=$(calc "$t2 - $t1")
    printf 'round %d: shell loop %.2f s, campaign %.2f s\n' "$r" "$loop" "$camp"
    if [[ -z $best_loop ]] || (( $(calc "$loop < $best_loop") )); then best_loop=$loop; fi
    if [[ -z $best_campaign ]] || (( $(calc "$camp < $best_campaign") )); then best_campaign=$camp; fi
done
printf '%d runs, %d at once, %d runs per parallel job, best of %d:\n' "$runs" "$jobs" "$per_job" "$rounds"
printf '  shell loop   %.2f s\n  campaign     %.2f s\n' "$best_loop" "$best_campaign"
printf '  ratio        %.1f x\n' "$(calc "$best_campaign / $best_loop")"
printf '  overhead     %.0f ms of one job slot per run\n' \
    "$(calc "($best_campaign - $best_loop) * $jobs * 1000 / $runs")"
