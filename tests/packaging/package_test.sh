#!/usr/bin/env bash
# The Debian packages of an existing build, made by scripts/package as a development package:
# the app package unpacked, its programs answering --help and its desktop entry and AppStream file
# passing their validators; the server package's unit, user and settings; then both installed with
# dpkg into a scratch root, the service started there as its unit says and a new user signed in
# with the installed quillo-cli. A release package of the development settings is refused.
#   usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; wait "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
package() { QUILLO_SKIP_DEPS=1 QUILLO_PACKAGE_BUILD_DIR="$build_dir" "$source_dir/scripts/package" "$@"; }

# A release of the development settings is refused before anything is built; so are malformed ones.
if package "$work/refused" > "$work/refused.log" 2>&1; then fail "a release package of the development key was made"; fi
grep -q "development server key" "$work/refused.log" || { cat "$work/refused.log" >&2; fail "no reason given"; }
if package --server-key nothex "$work/refused" > /dev/null 2>&1; then fail "a malformed server key was taken"; fi
if package --service-url 'https://x/"quote' "$work/refused" > /dev/null 2>&1; then fail "a malformed URL was taken"; fi
[ ! -e "$work/refused" ] || [ -z "$(ls "$work/refused")" ] || fail "a refused run left packages"

package --dev "$work/out" > "$work/made.txt"
app_deb=$(grep '/quillo_[^/]*\.deb$' "$work/made.txt")
server_deb=$(grep '/quillo-server_[^/]*\.deb$' "$work/made.txt")
for deb in "$app_deb" "$server_deb"; do
  echo "package: $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends
  # Every dependency is a Debian package name (no paths, no build-tree leftovers).
  depends=$(dpkg-deb --field "$deb" Depends)
  [ -n "$depends" ] || fail "no dependencies in $deb"
  if grep -qE '/|_CPack|build' <<<"$depends"; then fail "odd dependency: $depends"; fi
  for name in $(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u); do
    apt-cache show "$name" > /dev/null 2>&1 || fail "not a Debian package: $name"
  done
done

# The app package: the client side only.
app="$work/app"
dpkg -x "$app_deb" "$app"
for f in usr/bin/quillo usr/bin/quillo-media usr/bin/quillo-cli \
         usr/share/applications/app.quillo.Quillo.desktop \
         usr/share/metainfo/app.quillo.Quillo.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/app.quillo.Quillo.svg; do
  [ -e "$app/$f" ] || fail "missing from quillo: $f"
done
[ ! -e "$app/usr/bin/quillo-server" ] || fail "quillo-server belongs to its own package"
for size in 16 22 24 32 48 64 128 256 512; do
  [ -s "$app/usr/share/icons/hicolor/${size}x${size}/apps/app.quillo.Quillo.png" ] || fail "missing icon: $size"
done
library=$(find "$app/usr" -path "*/quillo/libquillo_app.so")
[ -n "$library" ] || fail "missing: the application library"
# SQLCipher is compiled in, its SQLite functions hidden from Qt's SQLite driver in the same process.
nm -D --defined-only "$library" > "$work/exports.txt"
[ -s "$work/exports.txt" ] || fail "no exports read from $library"
if grep -qE ' (sqlite3|sqlcipher)_' "$work/exports.txt"; then fail "the application library exports SQLite functions"; fi
"$app/usr/bin/quillo-media" --help
ldd "$app/usr/bin/quillo" | grep quillo_app | grep -q "$app" || { ldd "$app/usr/bin/quillo" >&2; fail "run path"; }
desktop-file-validate "$app/usr/share/applications/app.quillo.Quillo.desktop"
appstreamcli validate --no-net --pedantic "$app/usr/share/metainfo/app.quillo.Quillo.metainfo.xml" || \
  appstreamcli validate --no-net "$app/usr/share/metainfo/app.quillo.Quillo.metainfo.xml"

# The server package: the service, its unit, its user and its settings with the app's key.
server="$work/server"
dpkg -x "$server_deb" "$server"
for f in usr/bin/quillo-server lib/systemd/system/quillo-server.service usr/lib/sysusers.d/quillo-server.conf \
         etc/quillo-server/quillo-server.conf; do
  [ -e "$server/$f" ] || fail "missing from quillo-server: $f"
done
key=$(sed -n 's/^QUILLO_SERVER_KEY:STRING=//p' "$build_dir/CMakeCache.txt")
grep -qx "QUILLO_SERVER_KEY=$key" "$server/etc/quillo-server/quillo-server.conf" || fail "the settings lack the app's server key"
dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles | grep -qx /etc/quillo-server/quillo-server.conf ||
  fail "the settings are no conffile"
"$server/usr/bin/quillo-server" --help > /dev/null
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify --root="$server" --recursive-errors=no --man=no quillo-server.service > "$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "the unit does not verify"; }
fi

if [ "$(id -u)" != 0 ]; then
  echo "not root: the installation into a scratch root and the service run are skipped"
  echo "package ok"
  exit 0
fi

# Both installed into a scratch root as dpkg installs them; the maintainer scripts run against it.
chmod 0755 "$work" # the service's user reaches its state folder inside
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/etc"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --admindir="$root/var/lib/dpkg" --log=/dev/null --force-script-chrootless --force-depends \
  --force-not-root -i "$server_deb" "$app_deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
dpkg --root="$root" --admindir="$root/var/lib/dpkg" -l quillo quillo-server | grep -q '^ii  quillo-server' || fail "not installed"
user_line=$(grep '^quillo-server:' "$root/etc/passwd") || fail "no system user"
uid=$(cut -d: -f3 <<<"$user_line")
gid=$(cut -d: -f4 <<<"$user_line")
[ "$uid" -lt 1000 ] || fail "not a system user: $user_line"
[ -L "$root/etc/systemd/system/multi-user.target.wants/quillo-server.service" ] || fail "the service is not enabled"
[ "$(stat -c '%a %g' "$root/etc/quillo-server/quillo-server.conf")" = "640 $gid" ] || fail "settings readable by others"

# Started as its unit says (as systemd would, on a free port set in its settings like an operator would).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/--port 7350/--port $port/" "$root/etc/quillo-server/quillo-server.conf"
unit="$root/lib/systemd/system/quillo-server.service"
[ "$(sed -n 's/^User=//p' "$unit")" = quillo-server ] || fail "the unit's user"
state="$root/var/lib/$(sed -n 's/^StateDirectory=//p' "$unit")"
install -d -m 0700 -o "$uid" -g "$gid" "$state"
declare -A environment=()
while IFS= read -r line; do
  [[ $line =~ ^([A-Z_]+)=(.*)$ ]] && environment[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done < "$root$(sed -n 's/^EnvironmentFile=//p' "$unit")"
command_line=$(sed -n 's/^ExecStart=//p' "$unit")
command_line=${command_line//\$QUILLO_SERVER_OPTIONS/${environment[QUILLO_SERVER_OPTIONS]}}
read -ra argv <<<"$command_line"
for i in "${!argv[@]}"; do [[ ${argv[$i]} == /* ]] && argv[$i]="$root${argv[$i]}"; done
env -i PATH=/usr/bin:/bin QUILLO_SERVER_KEY="${environment[QUILLO_SERVER_KEY]}" \
  setpriv --reuid="$uid" --regid="$gid" --clear-groups "${argv[@]}" > "$work/server.log" 2>&1 &
server_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 100); do
  curl -sf "$base/healthcheck" > /dev/null && break
  kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.log" >&2; fail "the service did not start"; }
  sleep 0.1
done
curl -sf "$base/healthcheck" > /dev/null || { cat "$work/server.log" >&2; fail "no health check answer"; }
[ "$(stat -c %u "$state/session.secret")" = "$uid" ] || fail "the service's secrets are not its own"

# A new user, signed in with the installed quillo-cli against the installed service.
python3 "$source_dir/tests/packaging/signup.py" "$base" "$key" "$state/outbox" pkguser pkguser@quillo-mail.kr 'Secret123pw'
whoami=$(env QUILLO_SERVICE_URL="$base" QUILLO_LOGIN=pkguser QUILLO_PASSWORD='Secret123pw' HOME="$work" \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/quillo-cli" whoami) || { cat "$work/server.log" >&2; fail "quillo-cli whoami"; }
echo "whoami: $whoami"
grep -q '"kelId":"pkguser"' <<<"$whoami" || fail "signed in as someone else"
echo "package ok"
