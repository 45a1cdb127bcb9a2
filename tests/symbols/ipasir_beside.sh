#!/usr/bin/env bash
# Links ipasir_beside_client.cpp with keystone's IPAMIR solver folder and an
# IPASIR SAT solver of its own (Debian's libcadical.a), in either order on
# the link line, runs it, and checks that every IPASIR and CaDiCaL function
# the application calls comes from its own solver, not from keystone's
# archive.
#   ipasir_beside.sh SOLVER_FOLDER SAT_LIBRARY WORK ORDER INCLUDE_DIR...
# ORDER: after (the MaxSAT Evaluation's incremental track: -lipamirkeystone,
# then the SAT solver) or before (the SAT solver first). INCLUDE_DIRs hold
# the interface's ipamir.h and CaDiCaL's cadical.hpp. The application is
# compiled and linked with the solver folder's LINK command, with its LIBS.
set -euo pipefail
if [[ $# -lt 5 ]]; then
  echo "usage: $0 SOLVER_FOLDER SAT_LIBRARY WORK after|before INCLUDE_DIR..." >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
sat=$2 work=$3 order=$4
shift 4
includes=()
for dir in "$@"; do includes+=("-I$dir"); done
here=$(cd "$(dirname "$0")" && pwd)
link=$(cat "$folder/LINK")
read -r -a libs <"$folder/LIBS"
case $order in
  after) solvers=(-L"$folder" -lipamirkeystone "$sat") ;;
  before) solvers=("$sat" -L"$folder" -lipamirkeystone) ;;
  *) echo "ORDER is after or before" >&2; exit 2 ;;
esac

rm -rf "$work" && mkdir -p "$work"
$link -std=c++17 -O1 -Wall -Wextra "${includes[@]}" -c -o "$work/client.o" "$here/ipasir_beside_client.cpp"
traced=(ipasir_signature ipasir_init ipasir_solve _ZN7CaDiCaL6SolverC1Ev _ZN7CaDiCaL6Solver5solveEv)
trace=()
for s in "${traced[@]}"; do trace+=("-Wl,--trace-symbol=$s"); done
$link -o "$work/client" "$work/client.o" "${solvers[@]}" "${libs[@]}" "${trace[@]}" >"$work/trace" 2>&1 || {
  cat "$work/trace" >&2
  echo "FAIL: the application does not link with $sat $order keystone's archive" >&2
  exit 1
}
# Each traced name is defined once, by the SAT solver's archive.
status=0
for s in "${traced[@]}"; do
  definers=$(grep -E ": definition of $s\$" "$work/trace" | sed -E 's/^[^ ]*ld: //; s/: definition of .*//' || true)
  if [[ $(wc -l <<<"$definers") -ne 1 || $definers != "$sat("* ]]; then
    echo "FAIL: $s is defined by: ${definers:-nothing}" >&2
    status=1
  fi
done
[[ $status -eq 0 ]] || exit 1
"$work/client"
