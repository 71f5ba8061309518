#!/usr/bin/env bash
# Runs scripts of the Squirrel conformance corpus with the sq-run interpreter
# and compares their standard output byte for byte with NAME.out.
#
#   conformance.sh SQ_RUN [NAME...]     (no NAME: the whole corpus)
#
# Each script runs from inside the corpus folder with just its file name (some
# scripts print their own source name) and gets 10 seconds. Prints one line
# per failing script and a diff excerpt; exits non-zero if any failed.
set -u

sq_run=${1:?usage: conformance.sh SQ_RUN [NAME...]}
shift
sq_run=$(cd "$(dirname "$sq_run")" && pwd)/$(basename "$sq_run")
corpus=$(cd "$(dirname "${BASH_SOURCE[0]}")/conformance" && pwd)
cd "$corpus" || exit 2

if [[ $# -eq 0 ]]; then
  set -- $(ls *.nut | sed 's/\.nut$//')
fi

failed=0
total=0
for name in "$@"; do
  name=${name%.nut}
  total=$((total + 1))
  actual=$(mktemp)
  timeout 10 "$sq_run" "$name.nut" > "$actual" 2> /dev/null
  status=$?
  if ! cmp -s "$actual" "$name.out"; then
    failed=$((failed + 1))
    if [[ $status -eq 124 ]]; then
      echo "FAIL $name (timed out)"
    else
      echo "FAIL $name (exit status $status)"
    fi
    diff "$name.out" "$actual" | head -n 20
  fi
  rm -f "$actual"
done

echo "$((total - failed))/$total conformance scripts passed"
[[ $failed -eq 0 ]]
