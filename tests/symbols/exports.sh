#!/usr/bin/env bash
# Checks that static libraries define no global names outside keystone's
# interface: strong definitions only of the IPAMIR functions and of C++ names
# in namespaces keystone and quern (with their vtables, typeinfo, guards and
# thunks), so that a client's own names, or its own CaDiCaL or IPASIR
# solver, link beside ours. Each archive must also define every ipamir_
# function the header declares.
#   exports.sh IPAMIR_HEADER ARCHIVE...
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 IPAMIR_HEADER ARCHIVE..." >&2
  exit 2
fi
header=$1
shift
interface=$(grep -oE '\bipamir_[a-z_]+ *\(' "$header" | tr -d ' (' | sort -u)
[[ -n $interface ]] || { echo "no ipamir_ function in $header" >&2; exit 1; }

status=0
for archive in "$@"; do
  [[ -f $archive ]] || { echo "FAIL: no archive $archive" >&2; status=1; continue; }
  strong=$(nm -g --defined-only "$archive" 2>/dev/null | awk 'NF==3 && $2 ~ /^[TBDRCG]$/ {print $3}' | sort -u)
  # AddressSanitizer gives each global variable of position-independent code
  # an ODR indicator, __odr_asan.NAME: it goes with NAME.
  foreign=$(sed 's/^__odr_asan\.//' <<<"$strong" |
    grep -v -E '^(ipamir_|_Z(T[VISTH]|TT|Th|Tv|GV)?Z?N?K?(8keystone|5quern))' || true)
  if [[ -n $foreign ]]; then
    echo "FAIL: $archive defines $(wc -l <<<"$foreign") global names outside the interface, such as:" >&2
    head -n 20 <<<"$foreign" | c++filt | sed 's/^/  /' >&2
    status=1
  fi
  missing=$(comm -23 <(printf '%s\n' "$interface") <(grep '^ipamir_' <<<"$strong" || true))
  if [[ -n $missing ]]; then
    echo "FAIL: $archive does not define:" $missing >&2
    status=1
  fi
  [[ -z $foreign && -z $missing ]] && echo "ok: $archive: $(wc -l <<<"$strong") global definitions, all in the interface"
done
exit $status
