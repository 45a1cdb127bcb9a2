#!/usr/bin/env bash
# Builds own_names_client.cpp, a client with global names that QUERN also
# uses (step, num_vars, init, flip), against libkeystone.a and runs it.
#   own_names.sh CXX INCLUDE_DIR LIBRARY WORK [LINK_WORD...]
# LINK_WORDs follow the library on the link line (CaDiCaL, the system
# libraries, a sanitizer's flags).
set -euo pipefail
if [[ $# -lt 4 ]]; then
  echo "usage: $0 CXX INCLUDE_DIR LIBRARY WORK [LINK_WORD...]" >&2
  exit 2
fi
cxx=$1 include=$2 library=$3 work=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
"$cxx" -std=c++17 -O1 -Wall -Wextra -I"$include" -o "$work/own_names_client" "$here/own_names_client.cpp" \
  "$library" "$@"
"$work/own_names_client"
