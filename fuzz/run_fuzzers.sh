#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every fuzz target of a fuzz build for a given time from its seed corpus, at most four at
# once, and fails when any of them finds a crash, a hang, a leak or a sanitizer report.
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# New inputs collect in BUILD_DIR/corpus-<target>; findings in BUILD_DIR/findings/.
set -u
build=$(cd "${1:?fuzz build directory}" && pwd)
seconds=${2:?seconds per target}
shift 2
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/findings"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/*_fuzzer; do [ -x "$f" ] && targets+=("$(basename "$f" _fuzzer)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $build"; exit 1; }

run_one() {
  local t=$1 log="$build/findings/$1.log"
  mkdir -p "$build/corpus-$t"
  # The fuzzers change directory while they run: every path given to them is absolute.
  "$build/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus-$t" "$src/corpus/$t" >"$log" 2>&1
  local rc=$? runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ${runs:-?} runs in ${seconds}s, nothing found"
  else
    echo "fuzz $t: FOUND A FAULT (exit $rc), see $log"
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" | sed 's/^/    /'
  fi
  return $rc
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  run_one "$t" & pids+=($!); names+=("$t")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=$((failed + 1))
done
if [ $failed -ne 0 ]; then
  echo "fuzz: $failed of ${#targets[@]} targets found faults"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran clean"
