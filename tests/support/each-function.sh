#!/usr/bin/env bash
# Runs every test function of a Qt Test program alone, each in a process of its own (its
# initTestCase and cleanupTestCase included): a function that leans on another's state fails
# here, and a hang, a crash or a time-out ends that function only. Prints the output of the
# functions that failed and their names; fails when one did.
#   tests/support/each-function.sh [--timeout SECONDS] PROGRAM [WRAPPER-PREFIX ...]
# A wrapper (a private session bus, say) comes before the program as it does in CTest:
#   each-function.sh --timeout 300 -- with_dunst.sh tst_desktop_notify
set -u
timeout=300
if [ "${1:-}" = --timeout ]; then timeout=$2; shift 2; fi
[ "${1:-}" = -- ] && shift
[ $# -ge 1 ] || { echo "usage: $0 [--timeout SECONDS] [--] [WRAPPER ...] PROGRAM" >&2; exit 2; }
command=("$@")
program=${command[-1]}

mapfile -t functions < <("$program" -functions 2>/dev/null | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
if [ ${#functions[@]} -eq 0 ]; then
  echo "$program lists no test functions" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for function in "${functions[@]}"; do
  if timeout --kill-after=10 "$timeout" "${command[@]}" "$function" >"$log" 2>&1; then
    echo "PASS alone: $function"
  else
    status=$?
    failed+=("$function")
    echo "FAIL alone: $function (exit $status)"
    cat "$log"
  fi
done
echo "${#functions[@]} functions, ${#failed[@]} failed alone${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
