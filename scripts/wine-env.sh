# Environment of the project's Wine test prefix; sourced with the prefix path as $1.
case "$1" in /*) ;; *) echo "wine-env: the prefix must be an absolute path: $1" >&2; exit 2 ;; esac
export WINEPREFIX="$1"
export WINEARCH=win64
export WINEDEBUG=-all
# Tests may add their own stand-in DLLs (e.g. "wtsapi32=n") through QUORLIN_DLLOVERRIDES.
export WINEDLLOVERRIDES="mscoree,mshtml=${QUORLIN_DLLOVERRIDES:+;$QUORLIN_DLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
WINE_SERVER=/usr/lib/wine/wineserver
# ANSI code page 936: the network names are GBK text. Set only for Wine itself, so the
# shell does not complain about a glibc locale it does not need.
WINE_LOADER=(env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64)
