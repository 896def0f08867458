#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test under Wine.
# Extra arguments go to ctest (e.g. -R Provider); QUORLIN_JOBS limits the parallelism.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORLIN_BUILD:-$top/build}
"$top/scripts/setup.sh"
QUORLIN_BUILD=$build "$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel "${QUORLIN_JOBS:-$(nproc)}" --timeout 300 "$@"
