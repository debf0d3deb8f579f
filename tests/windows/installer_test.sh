#!/usr/bin/env bash
# The Windows installer of this build, as a user gets it: made by CPack (NSIS), installed silently
# into a fresh Wine prefix for the current user, started from there with nothing but what it
# installed (no WINEPATH), then uninstalled.
# Usage: installer_test.sh WINDOWS_BUILD_DIR (the template prefix is made by run-under-wine.sh).
set -euo pipefail
build=$(cd "${1:?usage: installer_test.sh WINDOWS_BUILD_DIR}" && pwd)
wine=${QUILLO_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
template=${QUILLO_WINE_TEMPLATE:?}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-installer.XXXXXX")
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The installer; zlib is enough here and much faster than the release's solid LZMA.
(cd "$build" && cpack -G NSIS -B "$work/out" -D CPACK_NSIS_COMPRESSOR=zlib > "$work/cpack.log") \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
installer=$(ls "$work"/out/Quillo-*-win64-setup.exe)
echo "made $(basename "$installer") ($(du -h "$installer" | cut -f1))"

# A fresh prefix, from the template the test programs' runs start from.
"$here/wine-template.sh" "$template"
cp -a --reflink=auto "$template/prefix" "$work/prefix"
export WINEPREFIX=$work/prefix
unset WINEPATH
"$wine" "$installer" /S || fail "installer exited with $?"
"$wineserver" -w

user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n 1)
dir=$user_dir/Programs/Quillo
for f in quillo.exe quillo_app.dll quillo-cli.exe quillo-media.exe uninstall.exe qt.conf \
         Qt6Core.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
         plugins/platforms/qwindows.dll plugins/imageformats/qwebp.dll \
         plugins/tls/qschannelbackend.dll; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
start_menu=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs | head -n 1)
[ -f "$start_menu/Quillo.lnk" ] || fail "no Start menu entry"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillo' /v UninstallString \
  | grep -q 'uninstall.exe' || fail "no uninstaller registered"

# The programs start from the installed folder alone.
win_dir='C:\users\'$(basename "$(dirname "$(dirname "$user_dir")")")'\AppData\Local\Programs\Quillo'
"$wine" "$win_dir\\quillo-media.exe" --help > "$work/media.txt" 2>&1 || fail "quillo-media --help: $(cat "$work/media.txt")"
grep -q shrink "$work/media.txt" || fail "quillo-media printed no usage"
status=0
"$wine" "$win_dir\\quillo-cli.exe" > "$work/cli.txt" 2>&1 || status=$?
[ "$status" = 2 ] || fail "quillo-cli without arguments exited with $status: $(cat "$work/cli.txt")"
# Joining a Wine session whose desktop has no display, the window cannot be created: Quillo says
# so and ends with 1 instead of running on with nothing on screen.
(unset DISPLAY; "$wine" cmd /c "ping -n 30 127.0.0.1 >nul") &
holder=$!
sleep 3
status=0
QUILLO_FIRST_FRAME=1 timeout 60 xvfb-run -a "$wine" "$win_dir\\quillo.exe" > "$work/nowindow.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "quillo.exe without a window exited with $status: $(cat "$work/nowindow.txt")"
"$wineserver" -k
wait "$holder" || true
# The window comes up on Windows' own platform plugin (under Xvfb) and draws its first frame.
# The console programs' Wine session has a desktop without a display, and a program joining it
# cannot create a window: it must have ended first.
"$wineserver" -w
status=0
QUILLO_FIRST_FRAME=1 xvfb-run -a "$wine" "$win_dir\\quillo.exe" > "$work/quillo.txt" 2>&1 || status=$?
[ "$status" = 0 ] && grep -q "first frame" "$work/quillo.txt" \
  || fail "quillo.exe did not draw its window (exit $status): $(cat "$work/quillo.txt")"
echo "installed programs run: $(grep "first frame" "$work/quillo.txt")"

# A start at login would point at the removed program: the uninstaller takes it away too.
"$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Quillo /d "\"$win_dir\\quillo.exe\" --hidden" /f >/dev/null
"$wine" "$dir/uninstall.exe" /S
"$wineserver" -w
# NSIS's uninstaller copies itself away and returns at once: wait for the folder to go.
for _ in $(seq 1 60); do [ -e "$dir" ] || break; sleep 1; done
[ ! -e "$dir" ] || fail "left behind: $(find "$dir" | head)"
[ ! -e "$start_menu/Quillo.lnk" ] || fail "Start menu entry left behind"
if "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Quillo >/dev/null 2>&1; then
  fail "Run key value left behind"
fi
echo "installed, ran and uninstalled"
