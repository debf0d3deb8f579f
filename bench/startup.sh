#!/usr/bin/env bash
# main() to the first painted frame: quillo's start screen next to a bare Qt Widgets window, both
# under one Xvfb, each run RUNS times (QUILLO_BENCH_RUNS, default 15) alternately; prints the median
# and the ratio.
set -euo pipefail
build=${QUILLO_BUILD_DIR:-build}
runs=${QUILLO_BENCH_RUNS:-15}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache XDG_DATA_HOME=$scratch/data
export XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb QUILLO_FIRST_FRAME=1
# Nothing answers here: the start screen shows its logo while it tries.
export QUILLO_SERVICE_URL=http://127.0.0.1:9
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  build=$1 runs=$2
  median() { sort -n | awk "{a[NR]=\$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf \"%.1f\", m}"; }
  : >"$HOME/bare" ; : >"$HOME/quillo"
  # One warm-up each, then alternate so that both see the same machine load.
  "$build/bench/bench_startup_bare" >/dev/null; "$build/host/quillo" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    "$build/bench/bench_startup_bare" | sed -n "s/^first frame \([0-9.]*\) ms$/\1/p" >>"$HOME/bare"
    "$build/host/quillo" 2>/dev/null | sed -n "s/^first frame \([0-9.]*\) ms$/\1/p" >>"$HOME/quillo"
  done
  bare=$(median <"$HOME/bare"); quillo=$(median <"$HOME/quillo")
  echo "main() to first painted frame, median of $runs runs:"
  echo "  bare Qt Widgets window  $bare ms"
  echo "  quillo start screen     $quillo ms"
  awk -v q="$quillo" -v b="$bare" "BEGIN { printf \"  ratio                   %.2f x (goal: at most 2 x)\n\", q / b }"
' _ "$build" "$runs"
