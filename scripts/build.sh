#!/usr/bin/env bash
# Configures and builds everything into $QUORLIN_BUILD (default: build/ in the tree).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORLIN_BUILD:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" "$@"
fi
cmake --build "$build" --parallel "${QUORLIN_JOBS:-$(nproc)}"
