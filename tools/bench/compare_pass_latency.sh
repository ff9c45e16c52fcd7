#!/usr/bin/env bash
# The pass latency of two builds (say, before and after a change), run in
# turn on one CPU so that both see the same machine:
#   bash tools/bench/compare_pass_latency.sh BEFORE_BUILD AFTER_BUILD [TURNS] [PASSES]
# Each turn runs BEFORE's benchmarks/pass_latency, then AFTER's (TURNS
# default 3, PASSES default 3000), printing each one's table.
set -euo pipefail
before="$1"
after="$2"
turns="${3:-3}"
passes="${4:-3000}"
cpu="$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')"
for (( turn = 1; turn <= turns; ++turn )); do
  for build in "${before}" "${after}"; do
    echo "== turn ${turn}: ${build}"
    taskset -c "${cpu}" "${build}/benchmarks/pass_latency" "${passes}"
  done
done
