#!/usr/bin/env bash
# The official Nakama JavaScript client against Nakama with Quillo's module, its PostgreSQL, the
# gateway and the nginx front (scripts/run-nakama --no-app). Without a Nakama binary in QUILLO_NAKAMA_BIN it reports
# itself skipped (exit 77), never passed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ -z "${QUILLO_NAKAMA_BIN:-}" ] || [ ! -x "$QUILLO_NAKAMA_BIN" ]; then
  echo "SKIPPED: QUILLO_NAKAMA_BIN names no Nakama binary"
  exit 77
fi
cd "$here"
if ! npm ci --ignore-scripts --no-audit --no-fund --loglevel=error; then
  [ -d node_modules/@heroiclabs/nakama-js ] || { echo "npm ci failed and no installed packages"; exit 1; }
fi
data=$(mktemp -d)
port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(20000+s.address().port%30000);s.close()})')
log=$data.log
QUILLO_NAKAMA_PORT=$port "$root/scripts/run-nakama" --no-app --prebuilt --data "$data" -- --open-email-signup >"$log" 2>&1 &
stack=$!
cleanup() { kill "$stack" 2>/dev/null || true; wait "$stack" 2>/dev/null || true; rm -rf "$data" "$log"; }
trap cleanup EXIT
for _ in $(seq 600); do
  grep -q '^service: ' "$log" && break
  kill -0 "$stack" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
url=$(sed -n 's/^service: //p' "$log")
[ -n "$url" ] || { cat "$log"; exit 1; }
key=$(sed -n 's/^QUILLO_SERVER_KEY:STRING=//p' "${QUILLO_BUILD_DIR:-$root/build}/CMakeCache.txt")
QUILLO_CONFORMANCE_URL=$url QUILLO_CONFORMANCE_KEY=$key node run.mjs
