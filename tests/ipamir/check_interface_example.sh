#!/usr/bin/env bash
# Builds the interface distribution's example application (ipamirapp) with
# its own makefile against keystone's solver folder, runs it on the instance
# that comes with it, and checks its answers: every solve ends with an
# optimum or infeasibility, and the first optimum is the one the keystone
# program proves on the same file.
#   check_interface_example.sh BUILD_DIR EXAMPLE_DIR
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR EXAMPLE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
example=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
instance=$(ls "$example"/*.wcnf | head -n 1)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

output=$("$here/run_application.sh" "$build/ipamir/keystone" "$example" ipamirapp "$example/ipamir.h" "$tree" "$instance")
printf '%s\n' "$output"
answers=$(grep -c '^s ' <<<"$output" || true)
optima=$(grep -c '^s OPTIMUM FOUND$' <<<"$output" || true)
infeasible=$(grep -c '^s UNSATISFIABLE$' <<<"$output" || true)
if grep -q 'WARNING' <<<"$output" || [[ $answers -eq 0 || $((optima + infeasible)) -ne $answers ]]; then
  echo "FAIL: the application did not get an optimum or infeasibility from every solve" >&2
  exit 1
fi
# The first solve is on the file's instance as it is: the keystone program
# must give the same answer.
first=$(grep -m 1 '^s ' <<<"$output")
[[ $first == "s OPTIMUM FOUND" ]] && first="$first $(grep -m 1 '^o ' <<<"$output")"
program=$("$build/bin/keystone" -q "$instance" || true)
expected=$(grep '^s ' <<<"$program" | tail -n 1)
[[ $expected == "s OPTIMUM FOUND" ]] && expected="$expected $(grep '^o ' <<<"$program" | tail -n 1)"
if [[ "$first" != "$expected" ]]; then
  echo "FAIL: first answer '$first' through IPAMIR, '$expected' from the keystone program" >&2
  exit 1
fi
echo "ok: $answers solves; the first answer, '$first', is the keystone program's"
