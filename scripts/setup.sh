#!/usr/bin/env bash
# Installs and prepares everything the build needs on a fresh Debian 12 machine.
# Idempotent; run as root (it re-runs itself through sudo otherwise).
# Third-party sources land in $QUORLIN_DEPS (default /opt/quorlin-deps), never in the tree.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -E "$0" "$@"
fi

DEPS=${QUORLIN_DEPS:-/opt/quorlin-deps}
export DEBIAN_FRONTEND=noninteractive
stamp="$DEPS/.ready-v3"
[ -f "$stamp" ] && { echo "setup: dependencies ready in $DEPS"; exit 0; }
# Several worktrees share one $DEPS: one setup at a time, the others then find the stamp.
mkdir -p "$(dirname "$DEPS")"
exec 9>"$DEPS.lock"
flock 9
[ -f "$stamp" ] && { echo "setup: dependencies ready in $DEPS"; exit 0; }

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
          wine64 wine cmake ninja-build make tcl dpkg-dev googletest g++ ca-certificates
          sqlite3 libspdlog-dev libfmt-dev)

# Source packages come from the suite the machine already uses.
debsrc=/etc/apt/sources.list.d/quorlin-src.sources
mirror=$(sed -n 's/^URIs:[[:space:]]*\(http[^ ]*debian\/\?\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
if [ ! -f "$debsrc" ]; then
  cat > "$debsrc" <<SRC
Types: deb-src
URIs: $mirror
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi
apt-get update -qq
apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${packages[@]}" >/dev/null

mkdir -p "$DEPS"
cd "$DEPS"

# SQLite: amalgamation generated from Debian's source package.
if [ ! -f sqlite/sqlite3.c ]; then
  rm -rf sqlite-src sqlite && mkdir -p sqlite-src sqlite
  (cd sqlite-src && apt-get source -qq sqlite3 >/dev/null 2>&1)
  top=$(find "$DEPS/sqlite-src" -maxdepth 1 -mindepth 1 -type d -name 'sqlite3-*' | head -n 1)
  (cd sqlite && make -s -f "$top/main.mk" TOP="$top" BCC=gcc TCC=gcc NAWK=awk \
       TCLSH_CMD=tclsh "AR=ar cr" RANLIB=ranlib EXE= sqlite3.c sqlite3.h >/dev/null)
  find sqlite -mindepth 1 -maxdepth 1 ! -name 'sqlite3.[ch]' ! -name 'sqlite3ext.h' -exec rm -rf {} +
  rm -rf sqlite-src
fi

# jsoncpp: the library sources of Debian's libjsoncpp source package.
if [ ! -f jsoncpp/src/lib_json/json_value.cpp ]; then
  rm -rf jsoncpp-src jsoncpp && mkdir -p jsoncpp-src
  (cd jsoncpp-src && apt-get source -qq libjsoncpp >/dev/null 2>&1)
  top=$(find "$DEPS/jsoncpp-src" -maxdepth 1 -mindepth 1 -type d -name 'libjsoncpp-*' | head -n 1)
  mkdir -p jsoncpp/src && cp -r "$top/include" jsoncpp/ && cp -r "$top/src/lib_json" jsoncpp/src/
  rm -rf jsoncpp-src
fi

# credentialprovider.h: only this header, from Debian 13's mingw-w64-common, fetched
# through a private apt configuration so the machine's own sources stay untouched.
if [ ! -f credprov/include/credentialprovider.h ]; then
  priv="$DEPS/trixie-apt"
  rm -rf "$priv" credprov && mkdir -p "$priv/lists/partial" "$priv/cache/archives/partial" "$priv/etc" credprov/include
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$priv/etc/sources.list"
  opts=(-o Dir::Etc::SourceList="$priv/etc/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$priv/lists" -o Dir::Cache="$priv/cache"
        -o Dir::State::status=/var/lib/dpkg/status -o APT::Get::List-Cleanup=0
        -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$priv" && apt-get "${opts[@]}" download -qq mingw-w64-common >/dev/null)
  dpkg -x "$priv"/mingw-w64-common_*.deb "$priv/x"
  cp "$priv/x/usr/share/mingw-w64/include/credentialprovider.h" credprov/include/
  rm -rf "$priv"
fi

# The benchmarks' peer: spdlog and fmt, header-only. Only these two header trees are copied,
# so the host's /usr/include never reaches the cross compiler.
if [ ! -f bench/include/spdlog/spdlog.h ] || [ ! -f bench/include/fmt/format.h ]; then
  rm -rf bench && mkdir -p bench/include
  cp -r /usr/include/spdlog /usr/include/fmt bench/include/
fi

touch "$stamp"
echo "setup: dependencies ready in $DEPS"
