#!/bin/sh
# Runs keystone and clasp side by side on the sample instances listed in
# ../shared/instances/INDEX.tsv (old "p cnf" / "p wcnf" files only), each
# with the same wall-clock limit, and reports per instance the status, cost
# and time of both, then the solved counts and the median time ratio
# keystone/clasp over the instances both solve. Instances both finish within
# a second are run five times each, interleaved, and the best times kept.
#
# usage: run_vs_clasp.sh [-k KEYSTONE] [-i INSTANCES_DIR] [LIMIT_SECONDS]
#   KEYSTONE defaults to $KEYSTONE, then build*/bin/keystone under the repository.
#   LIMIT_SECONDS defaults to 60.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
keystone=${KEYSTONE:-}
instances="$root/../shared/instances"
limit=60

while [ $# -gt 0 ]; do
  case "$1" in
    -k) keystone=$2; shift 2 ;;
    -i) instances=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) limit=$1; shift ;;
  esac
done

if [ ! -f "$instances/INDEX.tsv" ]; then
  echo "no sample instances at $instances (INDEX.tsv missing): nothing to benchmark"
  exit 0
fi
if [ -z "$keystone" ]; then
  for candidate in "$root"/build*/bin/keystone "$root"/../build*/bin/keystone; do
    if [ -x "$candidate" ]; then keystone=$candidate; break; fi
  done
fi
if [ -z "$keystone" ] || [ ! -x "$keystone" ]; then
  echo "keystone binary not found; build it or pass -k PATH"
  exit 1
fi
clasp=$(command -v clasp || true)
if [ -z "$clasp" ]; then
  echo "clasp not found on PATH; install it (Debian package clasp) to compare"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

# run_one NAME CMD...: runs CMD with a backstop timeout, writes
# "STATUS COST SECONDS" to $work/NAME.res. STATUS is the word after "s ".
run_one() {
  name=$1; shift
  start=$(now)
  timeout -s TERM $((limit + 10)) "$@" > "$work/$name.out" 2>/dev/null
  end=$(now)
  status=$(sed -n 's/^s \(.*\)$/\1/p' "$work/$name.out" | tail -n 1)
  cost=$(sed -n 's/^o \([-0-9]*\)$/\1/p' "$work/$name.out" | tail -n 1)
  case "$status" in
    "OPTIMUM FOUND") status=OPTIMUM ;;
    "UNSATISFIABLE") status=UNSAT ;;
    "SATISFIABLE") status=SAT ;;
    "") status=NONE ;;
    *) status=$(echo "$status" | tr ' ' '_') ;;
  esac
  [ -z "$cost" ] && cost=-
  echo "$status $cost $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" > "$work/$name.res"
}

# Unweighted CNF -> WCNF with every clause soft, weight 1.
to_wcnf() {
  awk 'BEGIN { header = 0; fresh = 1 }
       !header && /^p/ { printf "p wcnf %d %d %d\n", $3, $4, $4 + 1; header = 1; next }
       !header || /^[ \t]*c/ { next }
       { for (i = 1; i <= NF; i++) {
           if (fresh) { printf "1 "; fresh = 0 }
           printf "%s ", $i
           if ($i == "0") { printf "\n"; fresh = 1 }
         } }' "$1"
}

printf '%-58s %-8s %10s %8s   %-8s %10s %8s   %s\n' instance keystone cost time clasp cost time note
rows="$work/rows"
: > "$rows"
tail -n +2 "$instances/INDEX.tsv" | while IFS="$(printf '\t')" read -r file format nvars nclauses has_top weighted best source notes; do
  case "$format" in
    "old(p cnf)"|"old(p wcnf)") ;;
    *) continue ;;
  esac
  path="$instances/$file"
  [ -f "$path" ] || continue
  run_one k "$keystone" -q -t "$limit" "$path"
  # clasp reads "p cnf" as plain SAT: give it the same clauses as soft
  # clauses of weight 1 (top weight above their total).
  clasp_input=$path
  if [ "$format" = "old(p cnf)" ]; then
    clasp_input="$work/as_wcnf.wcnf"
    to_wcnf "$path" > "$clasp_input"
  fi
  run_one c "$clasp" --quiet=2,1 --time-limit="$limit" "$clasp_input"
  read -r ks kc kt < "$work/k.res"
  read -r cs cc ct < "$work/c.res"
  # Short runs are mostly process start-up and timer noise: run both four
  # more times, interleaved, and keep each one's best time.
  if awk -v a="$kt" -v b="$ct" 'BEGIN { exit !(a < 1 && b < 1) }'; then
    for _ in 1 2 3 4; do
      run_one k "$keystone" -q -t "$limit" "$path"
      run_one c "$clasp" --quiet=2,1 --time-limit="$limit" "$clasp_input"
      read -r _ _ t < "$work/k.res"; kt=$(awk -v a="$kt" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
      read -r _ _ t < "$work/c.res"; ct=$(awk -v a="$ct" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
    done
  fi
  note=""
  case "$notes" in
    *hard_weight_ge_top*|*PITFALL*) note="different reading (top weight below the hard weights)" ;;
  esac
  if [ -z "$note" ]; then
    if [ "$ks" = OPTIMUM ] && [ "$cs" = OPTIMUM ] && [ "$kc" != "$cc" ]; then note="COST MISMATCH"; fi
    if { [ "$ks" = UNSAT ] && [ "$cs" = OPTIMUM ]; } || { [ "$ks" = OPTIMUM ] && [ "$cs" = UNSAT ]; }; then note="STATUS MISMATCH"; fi
    if [ "$cs" = OPTIMUM ] || [ "$cs" = UNSAT ]; then
      if [ "$ks" != OPTIMUM ] && [ "$ks" != UNSAT ]; then note="clasp solves, keystone not"; fi
    fi
  fi
  printf '%-58s %-8s %10s %8.2f   %-8s %10s %8.2f   %s\n' "$file" "$ks" "$kc" "$kt" "$cs" "$cc" "$ct" "$note"
  echo "$file|$ks|$kt|$cs|$ct|$note" >> "$rows"
done

echo
awk -F'|' '
  function solved(s) { return s == "OPTIMUM" || s == "UNSAT" }
  {
    n++
    if (solved($2)) ks++
    if (solved($4)) cs++
    if ($6 ~ /^different reading/) { diff++; next }
    if ($6 ~ /MISMATCH/) bad++
    if (solved($4) && !solved($2)) missed++
    if (solved($2) && solved($4)) {
      r[++both] = ($5 > 0 ? $3 / $5 : 1)
      # Instances that take either program at least half a second: below
      # that, both times are mostly process start-up.
      if ($3 >= 0.5 || $5 >= 0.5) big[++nbig] = r[both]
    }
  }
  function median(a, n,    i, j, v) {
    for (i = 2; i <= n; i++) { v = a[i]; j = i - 1; while (j > 0 && a[j] > v) { a[j + 1] = a[j]; j-- } a[j + 1] = v }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    printf "instances: %d (%d read differently by clasp, not compared)\n", n, diff
    printf "solved within the limit: keystone %d, clasp %d\n", ks, cs
    printf "instances clasp solves but keystone does not: %d\n", missed
    printf "answers that disagree: %d\n", bad
    if (both > 0)
      printf "median time ratio keystone/clasp over %d instances both solve: %.3f\n", both, median(r, both)
    if (nbig > 0)
      printf "  the same over the %d of them that take either program 0.5 s or more: %.3f\n", nbig, median(big, nbig)
  }' "$rows"
exit 0
