#!/usr/bin/env bash
# Sets up the machine, builds Quorlin64.dll and runs the automatic logon road in the LogonUI
# stand-in on a demo installation (see scripts/demo-road.sh).
# Extra arguments go to the stand-in (e.g. --scenario unlock --result logonfailure).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORLIN_BUILD:-$top/build}
"$top/scripts/setup.sh"
QUORLIN_BUILD=$build "$top/scripts/build.sh"
prefix=$build/wineprefix
# The winsta stand-in where the product looks for winsta.dll: the system folder.
"$top/scripts/wine-server" start "$prefix" "$build/bin/sessions/winsta.dll"
trap '"$top/scripts/wine-server" stop "$prefix"' EXIT
"$top/scripts/demo-road.sh" "$build" "$@"
