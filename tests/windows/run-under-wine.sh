#!/usr/bin/env bash
# Runs one Windows test program under Wine, in a fresh Wine prefix of its own, through the server
# broker that starts the Linux quillo-server when the test asks for one.
# Usage: run-under-wine.sh PROGRAM.exe [ARGS...]
# Environment (CTest sets it from the Windows build): QUILLO_WIN_DLL_PATH, the Linux folders with
# the DLLs the program loads (':'-separated); QUILLO_SERVER_BROKER_PROGRAM, the broker built for
# Linux; QUILLO_WINE_TEMPLATE, where the prepared Wine prefix is kept; QUILLO_WINE_DISPLAY, set for
# a test that needs a display (run under Xvfb).
set -euo pipefail
wine=${QUILLO_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
template=${QUILLO_WINE_TEMPLATE:?}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Each run starts from a copy of one prepared prefix, so that no run sees another's registry,
# credentials or files.
"$(dirname "$0")/wine-template.sh" "$template"

run=$(mktemp -d "${TMPDIR:-/tmp}/quillo-wine.XXXXXX")
# The wineserver must be gone before the prefix is: Wine finds a prefix's server by the folder's
# inode, and the next run's new prefix may get the same number and reach a dying server.
cleanup() {
  WINEPREFIX=$run/prefix "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$run/prefix "$wineserver" -w 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
cp -a --reflink=auto "$template/prefix" "$run/prefix"
export WINEPREFIX=$run/prefix

# Wine hands variables named QT_* to the program only as WINEQT_*.
while IFS='=' read -r name _; do
  if [[ $name == QT_* ]]; then export "WINE$name=${!name}"; fi
done < <(env)
export WINEQT_QPA_FONTDIR=$template/fonts
# Qt Test writes to the debugger when its output is not a console.
export WINEQT_FORCE_STDERR_LOGGING=1
# DLLs are found through WINEPATH: Z: is the Linux root.
winepath=
IFS=':' read -ra folders <<<"${QUILLO_WIN_DLL_PATH:-}"
for folder in "${folders[@]}"; do
  winepath+="${winepath:+;}Z:${folder//\//\\}"
done
export WINEPATH=$winepath

# A test on Windows' own platform gets a display of its own.
display=()
if [ -n "${QUILLO_WINE_DISPLAY:-}" ]; then display=(xvfb-run -a); fi
status=0
"${display[@]}" "${QUILLO_SERVER_BROKER_PROGRAM:?}" "$wine" "$@" || status=$?
exit "$status"
