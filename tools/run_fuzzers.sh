#!/usr/bin/env bash
# Builds the fuzz preset (clang with libFuzzer, AddressSanitizer+UBSan) and
# runs every fuzz target for ZELK_FUZZ_SECONDS seconds (default 120), from
# its committed corpus and regression inputs, as many at once as there are
# processors (each fuzzer is one thread, so each still has a processor of
# its own for its whole time). Fails when any target found a crash, after
# printing the crashing input; the run's corpus, log and artifacts stay in
# build/fuzz/fuzz-runs/TARGET/. ZELK_WARNINGS_AS_ERRORS=ON (as
# tools/run_all_tests.sh sets it) makes a warning fail the build.
# The build builds the fuzz targets only; --build-only stops after it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${ZELK_FUZZ_SECONDS:-120}
at_once=$(nproc)
root=$PWD
cmake --preset fuzz -DZELK_WARNINGS_AS_ERRORS="${ZELK_WARNINGS_AS_ERRORS:-OFF}"
cmake --build --preset fuzz
[ "${1:-}" = "--build-only" ] && exit 0

# Runs one target; its exit status goes to its work folder's "status".
fuzz_one() {
  local name=$1 corpus=$2 work=$root/build/fuzz/fuzz-runs/$1 status=0
  local inputs=("$work/corpus" "$corpus")
  [ -d "$root/tests/fuzz/regressions/$name" ] && inputs+=("$root/tests/fuzz/regressions/$name")
  # Absolute paths: some targets change their working directory.
  build/fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${inputs[@]}" \
    >"$work/log" 2>&1 || status=$?
  echo "${status}" >"$work/status"
}

names=()
for corpus in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  work=$root/build/fuzz/fuzz-runs/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  while [ "$(jobs -rp | wc -l)" -ge "${at_once}" ]; do wait -n || true; done
  echo "=== fuzz ${name}: ${seconds} s ==="
  fuzz_one "$name" "$corpus" &
  names+=("$name")
done
wait

failed=()
for name in "${names[@]}"; do
  work=$root/build/fuzz/fuzz-runs/$name
  if [ "$(cat "$work/status" 2>/dev/null)" = 0 ]; then
    status=ok
  else
    status=FAILED
    failed+=("$name")
    tail -n 60 "$work/log"
    for input in "$work"/artifacts/*; do
      [ -f "$input" ] || continue
      echo "--- crashing input $input ($(stat -c %s "$input") bytes):"
      od -A x -t x1z -v "$input" | head -n 64
    done
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  echo "fuzz ${name}: ${status}, ${executions:-?} executions"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a crash: ${failed[*]}" >&2
  exit 1
fi
