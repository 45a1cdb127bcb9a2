#!/bin/sh
# Leaves only the IPAMIR functions global in OBJECT, a partial link of the
# IPAMIR archive's objects and CaDiCaL: every other name it defines becomes
# local to it, so that an application may link its own CaDiCaL or IPASIR
# solver, or names of its own, beside it. Its references to the C++
# runtime, the C library and the decompressors stay undefined. The
# partial link has dissolved the COMDAT groups, so that no group of ours
# is discarded for a client's (or a client's for ours) with local names
# then left pointing into it.
#   localize.sh OBJCOPY NM IPAMIR_HEADER OBJECT
set -eu
if [ $# -ne 4 ]; then
  echo "usage: $0 OBJCOPY NM IPAMIR_HEADER OBJECT" >&2
  exit 2
fi
objcopy=$1 nm=$2 header=$3 object=$4
keep=$object.interface
unique=$object.unique
grep -oE '\bipamir_[a-z_]+ *\(' "$header" | tr -d ' (' | sort -u >"$keep"
[ -s "$keep" ] || { echo "$0: no ipamir_ function in $header" >&2; exit 1; }
# objcopy localizes no STB_GNU_UNIQUE name (static data of inline functions
# and templates): made weak first, they are localized with the rest.
"$nm" "$object" | awk '$2 == "u" {print $3}' >"$unique"
"$objcopy" --weaken-symbols="$unique" "$object"
"$objcopy" --keep-global-symbols="$keep" "$object"
exported=$("$nm" -g --defined-only "$object" | awk '{print $2 " " $3}' | sort -u)
expected=$(sed 's/^/T /' "$keep")
if [ "$exported" != "$expected" ]; then
  echo "$0: $object exports other names than the interface's functions:" >&2
  printf '%s\n' "$exported" >&2
  exit 1
fi
rm -f "$keep" "$unique"
