# Sourced by scripts/windows, scripts/test and scripts/package: where the Windows prefix is.
# windows_prefix_source prints an unpacked prefix or a folder holding prefix.tar.xz and unpack.sh
# (QUILLO_WIN_PREFIX, else ../shared/win beside the project), or, failing with 1, why there is none.
windows_prefix_source() {
  local source=${QUILLO_WIN_PREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/../shared/win}
  if [ -f "$source/prefix.tar.xz" ] && [ -x "$source/unpack.sh" ]; then
    (cd "$source" && pwd)
  elif [ -d "$source/lib/cmake/Qt6" ] && [ -f "$source/../mingw-toolchain.cmake" ]; then
    (cd "$source" && pwd)
  elif [ -n "${QUILLO_WIN_PREFIX:-}" ]; then
    echo "QUILLO_WIN_PREFIX=$QUILLO_WIN_PREFIX is neither a folder with prefix.tar.xz and unpack.sh nor an unpacked prefix with mingw-toolchain.cmake beside it"
    return 1
  else
    echo "no Windows prefix: neither ../shared/win/prefix.tar.xz nor QUILLO_WIN_PREFIX"
    return 1
  fi
}
