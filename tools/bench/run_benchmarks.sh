#!/usr/bin/env bash
# Runs every benchmark of a build once:
#   bash tools/bench/run_benchmarks.sh [--short] [BUILD_DIR]   (default build/default)
# --short runs each for a moment only (CI: they build and run); without it,
# the sizes and lengths of benchmarks/RESULTS.md. The pass latency runs
# pinned to one CPU, since loopback round trips between CPUs are bimodal.
set -euo pipefail
cd "$(dirname "$0")/../.."
short=0
if [[ "${1:-}" == "--short" ]]; then short=1; shift; fi
build="${1:-build/default}"
bench="${build}/benchmarks"
cpu="$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')"

if (( short )); then
  "${bench}/round_benchmark" --benchmark_min_time=0.001
  taskset -c "${cpu}" "${bench}/pass_latency" 50
  "${bench}/scale_benchmark" --devices 20 --seconds 13 --dir "${build}"
  "${bench}/postgres_rows" --rounds 5
  "${bench}/restart_catch_up" --devices 200 --seconds 5 --dir "${build}"
  "${bench}/mqtt_publish" --devices 200 --seconds 2
  "${bench}/history_read_measure" "${build}/history_read" 3 1 3
else
  "${bench}/round_benchmark" --benchmark_min_time=0.2
  taskset -c "${cpu}" "${bench}/pass_latency" 3000
  for devices in 100 1000 10000; do
    "${bench}/scale_benchmark" --devices "${devices}" --seconds 38 --dir "${build}"
  done
  "${bench}/postgres_rows" --rounds 100
  "${bench}/restart_catch_up" --devices 20000 --seconds 60 --dir "${build}"
  "${bench}/mqtt_publish" --devices 10000 --seconds 20
  "${bench}/history_read_measure" "${build}/history_read" 365 30 3
  bash tools/bench/loophost_scale.sh --build "${build}" 1000 3000 10000
fi
