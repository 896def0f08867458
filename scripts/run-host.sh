#!/usr/bin/env bash
# Sets up the machine, builds Quorlin64.dll and runs it in the LogonUI stand-in.
# Extra arguments go to the stand-in (e.g. --scenario unlock --user alice --password x --submit).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORLIN_BUILD:-$top/build}
"$top/scripts/setup.sh"
QUORLIN_BUILD=$build "$top/scripts/build.sh"
prefix=$build/wineprefix
"$top/scripts/wine-server" start "$prefix"
trap '"$top/scripts/wine-server" stop "$prefix"' EXIT
"$top/scripts/wine-exec" "$prefix" "$build/bin/logonui_host.exe" "$@"
