#!/usr/bin/env bash
# The Windows installer Quillo-<version>-win64-setup.exe, for scripts/package --windows, which
# checks its arguments and calls this with DEV (1 for a development package), OUT_DIR ("" for the
# build folder) and the CMake settings of the release. A cross build in build-win-release/
# (QUILLO_PACKAGE_BUILD_DIR picks another) with the settings fixed, unless DEV, made into a per-user
# NSIS installer by CPack. The Windows prefix is found as scripts/windows finds it.
set -euo pipefail
cd "$(dirname "$0")/../.."
dev=$1 out_dir=$2
shift 2
settings=("$@")
fail() { echo "scripts/package --windows: $*" >&2; exit 1; }

build_dir=${QUILLO_PACKAGE_BUILD_DIR:-build-win-release}
out_dir=${out_dir:-$build_dir}
override=OFF
[ "$dev" = 1 ] && override=ON
if [ -f "$build_dir/build.ninja" ] && ((${#settings[@]})); then cmake -S . -B "$build_dir" "${settings[@]}"; fi
export QUILLO_WIN_BUILD_DIR=$build_dir
scripts/windows -DQUILLO_ENV_OVERRIDE=$override "${settings[@]}" --

# What the build holds decides, whoever configured it.
source scripts/lib/package-settings.sh
check_package_settings "$build_dir" "$dev"

QUILLO_SKIP_DEPS=1 scripts/windows -- quillo_package_parts
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
rm -f "$out_dir"/Quillo-*-win64-setup.exe
(cd "$build_dir" && cpack -G NSIS -B "$out_dir" > "$out_dir/cpack.log") || { cat "$out_dir/cpack.log" >&2; exit 1; }
ls "$out_dir"/Quillo-*-win64-setup.exe
