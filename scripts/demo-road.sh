#!/usr/bin/env bash
# Runs the automatic logon road in the LogonUI stand-in on a demo product installation in the
# build's Wine prefix: demo-road.sh BUILD [stand-in arguments...]
# The installation: "InstallDir" in the registry pointing at C:\QuorlinDemo, its folder
# Mox\Brimwall\ with a configuration database written by the host's sqlite3 tool (one account
# per network) and a stand-in for the sibling library as Vanterel64.dll. The stand-in puts the
# credential, LSA and session stand-ins in place itself. Everything is removed again at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
prefix=$build/wineprefix
demo=$prefix/drive_c/QuorlinDemo
product=$demo/Mox/Brimwall
key='HKLM\SOFTWARE\Orlinth\MOX\TARVO'

cleanup() {
  "$top/scripts/wine-exec" "$prefix" reg.exe delete "$key" /v InstallDir /f >/dev/null 2>&1 || true
  rm -rf "$demo"
}
trap cleanup EXIT

"$top/scripts/wine-prefix" "$prefix"
rm -rf "$demo"
mkdir -p "$product"
sqlite3 -batch -bail "$product/vazorizudez.uz" ".read $top/tests/host/fixtures/logon_road.sql"
cp "$build/bin/siblings/sibling_wait.dll" "$product/Vanterel64.dll"
"$top/scripts/wine-exec" "$prefix" reg.exe add "$key" /v InstallDir /t REG_SZ /d 'C:\QuorlinDemo' /f >/dev/null
echo "demo installation: C:\\QuorlinDemo\\Mox\\Brimwall\\ (accounts elecuser, emeruser, netuser; desktop 互联网)"

# The session stand-ins where the stand-in's folder "sessions" has them, Wine's own otherwise.
rc=0
QUORLIN_DLLOVERRIDES=${QUORLIN_DLLOVERRIDES:-wtsapi32,winsta=n,b} \
  "$top/scripts/wine-exec" "$prefix" "$build/bin/logonui_host.exe" "$@" || rc=$?
# What the sibling library stand-in went through: loaded, started, waited for, unloaded.
if [ -f "$product/Vanterel64.dll.calls" ]; then
  echo "sibling library: $(tr '\n' ' ' <"$product/Vanterel64.dll.calls")"
fi
exit $rc
