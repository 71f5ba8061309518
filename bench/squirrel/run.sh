#!/usr/bin/env bash
# Runs every benchmark script here with our Squirrel interpreter (sq-run) and
# with the system Lua 5.3, best of three runs each, and prints a table of the
# times and their ratio. Each NAME.nut has an equivalent NAME.lua printing the
# same result; a mismatch is flagged.
#
#   bench/squirrel/run.sh [SQ_RUN]      (default: build/bin/sq-run)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
sq_run=${1:-${SQ_RUN:-$root/build/bin/sq-run}}
lua=${LUA:-lua5.3}

if [[ ! -x $sq_run ]]; then
  echo "run.sh: no interpreter at $sq_run (build the sq-run target first)" >&2
  exit 1
fi
sq_run=$(cd "$(dirname "$sq_run")" && pwd)/$(basename "$sq_run") # we change folders below
command -v "$lua" > /dev/null || { echo "run.sh: $lua not found" >&2; exit 1; }

# best_of3 CMD... : sets $best to the best wall time of three runs in seconds and $out to the
# output of the last run.
best_of3() {
  local fastest="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    out=$("$@" 2>&1)
    t1=$(date +%s%N)
    t=$((t1 - t0))
    if [[ -z $fastest || $t -lt $fastest ]]; then fastest=$t; fi
  done
  best=$(awk -v ns="$fastest" 'BEGIN { printf "%.3f", ns / 1e9 }')
}

printf '%-12s %10s %10s %8s\n' name squirrel lua ratio
status=0
cd "$here" || exit 1
for nut in *.nut; do
  name=${nut%.nut}
  best_of3 "$sq_run" "$nut"; sq_time=$best; sq_out=$out
  best_of3 "$lua" "$name.lua"; lua_time=$best; lua_out=$out
  ratio=$(awk -v a="$sq_time" -v b="$lua_time" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  note=""
  if [[ $sq_out != "$lua_out" ]]; then
    note="  (output differs: '$sq_out' vs '$lua_out')"
    status=1
  fi
  printf '%-12s %10s %10s %8s%s\n' "$name" "$sq_time" "$lua_time" "$ratio" "$note"
done
exit $status
