#!/usr/bin/env bash
# Installs the pinned Nakama JavaScript client (package-lock.json) and runs it against quillo-server.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="${1:?usage: run.sh <path to quillo-server>}"
cd "$here"
if ! npm ci --ignore-scripts --no-audit --no-fund --loglevel=error; then
  # Offline: a previous install is good enough when it matches the lock file.
  [ -d node_modules/@heroiclabs/nakama-js ] || { echo "npm ci failed and no installed packages"; exit 1; }
fi
exec node run.mjs "$server"
