#!/usr/bin/env bash
# clang-tidy (.clang-tidy's checks) on the host program and the BACnet
# layers, from a configured build's compile commands (default:
# build/default). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
[ -f "${build}/compile_commands.json" ] || { echo "no ${build}/compile_commands.json: configure first" >&2; exit 2; }
root=$(pwd -P)
run-clang-tidy -p "${build}" -j "$(nproc)" -quiet "^${root}/(host_program|bacnet)/" >"${build}/tidy.log" 2>&1 || {
  grep -E "warning:|error:" "${build}/tidy.log" | sort -u >&2
  echo "clang-tidy found the above ($(pwd)/${build}/tidy.log)" >&2
  exit 1
}
echo "clang-tidy: no findings"
