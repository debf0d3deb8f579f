#!/usr/bin/env bash
# The Debian package of an existing build: made by scripts/package, unpacked into a temporary
# root with dpkg -x; its programs answer --help there and its desktop entry and AppStream file
# pass their validators.  usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$(QUILLO_SKIP_DEPS=1 QUILLO_PACKAGE_BUILD_DIR="$build_dir" "$source_dir/scripts/package" "$work/out" | tail -n 1)
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends
# Every dependency is a Debian package name (no paths, no build-tree leftovers).
depends=$(dpkg-deb --field "$deb" Depends)
[ -n "$depends" ] || { echo "no dependencies" >&2; exit 1; }
if grep -qE '/|_CPack|build' <<<"$depends"; then echo "odd dependency: $depends" >&2; exit 1; fi
for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u); do
  apt-cache show "$name" > /dev/null 2>&1 || { echo "not a Debian package: $name" >&2; exit 1; }
done

root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/quillo usr/bin/quillo-media usr/bin/quillo-server \
         usr/share/applications/app.quillo.Quillo.desktop \
         usr/share/metainfo/app.quillo.Quillo.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/app.quillo.Quillo.svg; do
  [ -e "$root/$f" ] || { echo "missing: $f" >&2; exit 1; }
done
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/app.quillo.Quillo.png"
  [ -s "$icon" ] || { echo "missing icon: $size" >&2; exit 1; }
done
found=$(find "$root/usr" -path "*/quillo/libquillo_app.so")
[ -n "$found" ] || { echo "missing: the application library" >&2; exit 1; }

# The programs run from the unpacked tree (the application library through the run path).
"$root/usr/bin/quillo-media" --help
"$root/usr/bin/quillo-server" --help > /dev/null
ldd "$root/usr/bin/quillo" | grep quillo_app | grep -q "$root" || { ldd "$root/usr/bin/quillo" >&2; exit 1; }

desktop-file-validate "$root/usr/share/applications/app.quillo.Quillo.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/app.quillo.Quillo.metainfo.xml" || \
  appstreamcli validate --no-net "$root/usr/share/metainfo/app.quillo.Quillo.metainfo.xml"
echo "package ok"
