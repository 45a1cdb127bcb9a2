#!/usr/bin/env bash
# Builds an IPAMIR application with make against keystone's solver folder,
# in a tree laid out as the interface's distribution: TREE/app/<app>/ and
# TREE/maxsat/keystone/, then runs it with ARGS and ends with its status.
#   run_application.sh SOLVER_FOLDER APP_SOURCE HEADER TREE [ARGS...]
# HEADER is the interface's ipamir.h, put beside the application when the
# application has no copy of its own.
set -euo pipefail
if [[ $# -lt 4 ]]; then
  echo "usage: $0 SOLVER_FOLDER APP_SOURCE HEADER TREE [ARGS...]" >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
source=$2
header=$3
tree=$4
shift 4
app=$(basename "$source")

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
