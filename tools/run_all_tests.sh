#!/usr/bin/env bash
# Sets up a Debian 12 machine, checks the format (.clang-format), then builds,
# with warnings as errors (and clang-tidy on the native build), and runs
# the whole test suite in every build: native (then the site test: the amd64
# packages in a booted Debian 12, tools/site_test.sh), AddressSanitizer+UBSan and ThreadSanitizer, then the
# 32-bit ARM hard-float cross builds (optimised and -O0) under qemu-arm; then
# each benchmark once, briefly; every fuzz target for a bounded time
# (tools/run_fuzzers.sh); last the fault bench's short form. Ends with each
# step's time, also when a step fails.
# ZELK_TEST_JOBS: tests run at once (default: twice the processors, since
# most wait on the network or on child processes).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/step_times.sh
timed_step "set-up: Debian packages" bash tools/setup_debian.sh
timed_step "set-up: interop BACnet stack" bash tools/setup_interop.sh
timed_step "set-up: armhf" bash tools/setup_armhf.sh
# A warning fails the run here; a developer's own builds only warn. The
# tests' own code gets line tables only: all a failure's report uses.
export ZELK_WARNINGS_AS_ERRORS=${ZELK_WARNINGS_AS_ERRORS:-ON}
test_jobs=${ZELK_TEST_JOBS:-$(($(nproc) * 2))}
timed_step "format check" bash tools/format_check.sh
for preset in default asan tsan armhf armhf-debug; do
  echo "=== ${preset} ==="
  timed_step "${preset}: configure" \
    cmake --preset "${preset}" -DZELK_WARNINGS_AS_ERRORS="${ZELK_WARNINGS_AS_ERRORS}" \
      -DZELK_TEST_LINE_TABLES_ONLY=ON
  timed_step "${preset}: build" cmake --build --preset "${preset}"
  if [ "${preset}" = default ]; then timed_step "tidy check" bash tools/tidy_check.sh build/default; fi
  timed_step "${preset}: test" ctest --preset "${preset}" -j "${test_jobs}"
  if [ "${preset}" = default ]; then timed_step "site test (amd64 packages)" bash tools/site_test.sh; fi
done
timed_step "benchmarks (short)" bash tools/bench/run_benchmarks.sh --short build/default
timed_step "fuzz: build" bash tools/run_fuzzers.sh --build-only
timed_step "fuzz: run" bash tools/run_fuzzers.sh
timed_step "fault bench (--ci)" bash tools/fault_bench.sh --ci
