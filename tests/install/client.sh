#!/usr/bin/env bash
# Checks an installed keystone the way a user meets it.
#   client.sh install BUILD PREFIX               install BUILD into a fresh PREFIX, check the tree
#   client.sh cmake PREFIX SOURCE WORK CXX       build examples/cpp with find_package, run it
#   client.sh pkg-config PREFIX SOURCE WORK CXX  build examples/cpp/colouring.cpp with pkg-config, run it
#   client.sh python PREFIX SOURCE PYTHON MODULE_DIR   run examples/python (keystone_maxsat) with PYTHONPATH=PREFIX/MODULE_DIR
#   client.sh ipamir PREFIX SOURCE WORK CC       build the C IPAMIR example with pkg-config --static, run it
set -euo pipefail

# The optimal costs of the example's three solves, whatever colours it picks.
expect_example_output() {
  local out=$1
  printf '%s\n' "$out"
  grep -q '^first: optimum, cost 4, colours' <<<"$out"
  grep -q '^second: optimum, cost 9, colours' <<<"$out"
  grep -q '^assumed: optimum, cost 9, colours 2 ' <<<"$out"
  grep -q '^refused: ' <<<"$out"
}

case $1 in
  install)
    build=$2 prefix=$3
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    for f in bin/QUERN bin/Trestle bin/keystone bin/akmaxsat bin/wcnf-check bin/campaign \
             bin/campaign_lib/cli.py include/keystone/keystone.h; do
      [[ -e $prefix/$f ]] || { echo "not installed: $f" >&2; exit 1; }
    done
    [[ -n $(find "$prefix" -name libkeystone.a) ]] || { echo "not installed: libkeystone.a" >&2; exit 1; }
    [[ -n $(find "$prefix" -name keystoneConfig.cmake) ]] || { echo "not installed: keystoneConfig.cmake" >&2; exit 1; }
    [[ -n $(find "$prefix" -name keystone.pc) ]] || { echo "not installed: keystone.pc" >&2; exit 1; }
    # The installed programs run from there (keystone's status 30: optimum found).
    status=0
    out=$("$prefix/bin/keystone" "$(dirname "$0")/../../examples/small.wcnf") || status=$?
    [[ $status == 30 ]] && grep -q '^s OPTIMUM FOUND' <<<"$out" || { echo "installed keystone: status $status" >&2; exit 1; }
    ;;
  cmake)
    prefix=$2 source=$3 work=$4 cxx=$5
    rm -rf "$work"
    cmake -S "$source/examples/cpp" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$work" >/dev/null
    expect_example_output "$("$work/colouring")"
    ;;
  pkg-config)
    prefix=$2 source=$3 work=$4 cxx=$5
    rm -rf "$work" && mkdir -p "$work"
    pc=$(dirname "$(find "$prefix" -name keystone.pc)")
    flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs --static keystone)
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 -O1 -o "$work/colouring" "$source/examples/cpp/colouring.cpp" $flags
    expect_example_output "$("$work/colouring")"
    ;;
  python)
    prefix=$2 source=$3 python=$4 module_dir=$5
    # From / so that nothing but PYTHONPATH can supply the module.
    expect_example_output "$(cd / && PYTHONPATH="$prefix/$module_dir" "$python" "$source/examples/python/colouring.py")"
    out=$(cd / && PYTHONPATH="$prefix/$module_dir" "$python" "$source/examples/python/timetabling.py")
    printf '%s\n' "$out"
    grep -q '^best: optimum, cost 0: ' <<<"$out"
    grep -q '^optimal timetables: 4, each of cost 0$' <<<"$out"
    grep -q "^assumed: unsatisfiable, core \[('algebra', 'mon'), ('drama', 'mon')\]$" <<<"$out"
    ;;
  ipamir)
    prefix=$2 source=$3 work=$4 cc=$5
    rm -rf "$work" && mkdir -p "$work"
    pc=$(dirname "$(find "$prefix" -name keystone.pc)")
    flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs --static keystone)
    # An IPAMIR application compiles against its own copy of the interface's
    # header and links the installed library.
    # shellcheck disable=SC2086
    "$cc" -O1 -I"$source/tests/fixtures/ipamir" -o "$work/ipamir_client" \
      "$source/examples/ipamir/keystone_example/keystone_example.c" $flags
    "$work/ipamir_client"
    ;;
  *)
    echo "usage: see the comment at the top" >&2
    exit 2
    ;;
esac
