#!/usr/bin/env bash
# Sets up a Debian 12 machine, then builds, with warnings as errors, and runs
# the whole test suite in every build: native, AddressSanitizer+UBSan and ThreadSanitizer, then the
# 32-bit ARM hard-float cross builds (optimised and -O0) under qemu-arm; then
# each benchmark once, briefly; every fuzz target for a bounded time
# (tools/run_fuzzers.sh); last the fault bench's short form.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_debian.sh
bash tools/setup_interop.sh
bash tools/setup_armhf.sh
# A warning fails the run here; a developer's own builds only warn.
export ZELK_WARNINGS_AS_ERRORS=${ZELK_WARNINGS_AS_ERRORS:-ON}
for preset in default asan tsan armhf armhf-debug; do
  echo "=== ${preset} ==="
  cmake --preset "${preset}" -DZELK_WARNINGS_AS_ERRORS="${ZELK_WARNINGS_AS_ERRORS}"
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done
bash tools/bench/run_benchmarks.sh --short build/default
bash tools/run_fuzzers.sh
bash tools/fault_bench.sh --ci
