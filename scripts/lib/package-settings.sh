# Sourced by scripts/package and packaging/windows/package.sh: a release carries no development
# settings. check_package_settings BUILD_DIR DEV fails (through `fail`) when the build in BUILD_DIR
# holds the development server key or pass code, talks to its service without https or lets the
# environment override its settings, unless DEV is 1.
check_package_settings() {
  local build_dir=$1 dev=$2
  setting() { sed -n "s/^$1=//p" "$build_dir/package-settings.txt"; }
  [ -f "$build_dir/package-settings.txt" ] || fail "$build_dir has no package-settings.txt (configure it again)"
  if [ "$dev" != 1 ]; then
    [ "$(setting development_server_key)" = 0 ] ||
      fail "the build has the development server key: give --server-key (or --dev for a development package)"
    [ "$(setting development_passcode)" = 0 ] ||
      fail "the build has the development pass code: give --dev-passcode (or --dev for a development package)"
    [[ $(setting service_url) == https://* ]] ||
      fail "a release talks to its service over https: give --service-url https://… (or --dev)"
    [ "$(setting env_override)" = 0 ] ||
      fail "the build lets QUILLO_* environment variables override its settings: configure it with -DQUILLO_ENV_OVERRIDE=OFF (or --dev)"
  fi
}
