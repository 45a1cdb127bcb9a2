#!/usr/bin/env bash
# Builds an IPAMIR application with make against keystone's solver folder,
# in a tree laid out as the interface's distribution: TREE/app/APP/ (a copy
# of APP_SOURCE) and TREE/maxsat/keystone/, then runs ./APP with ARGS and
# ends with its status.
#   run_application.sh SOLVER_FOLDER APP_SOURCE APP HEADER TREE [ARGS...]
# HEADER is the interface's ipamir.h, put beside the application when the
# application has no copy of its own.
set -euo pipefail
if [[ $# -lt 5 ]]; then
  echo "usage: $0 SOLVER_FOLDER APP_SOURCE APP HEADER TREE [ARGS...]" >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
source=$2
app=$3
header=$4
tree=$5
shift 5

rm -rf "$tree"
mkdir -p "$tree/app" "$tree/maxsat"
cp -R "$source" "$tree/app/$app"
chmod -R u+w "$tree/app/$app"
rm -f "$tree/app/$app/$app" "$tree/app/$app"/*.o
[[ -f "$tree/app/$app/ipamir.h" ]] || cp "$header" "$tree/app/$app/ipamir.h"
ln -s "$folder" "$tree/maxsat/keystone"

make -C "$tree/app/$app" IPAMIRSOLVER=keystone
cd "$tree/app/$app"
exec "./$app" "$@"
