#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what the build needs
# (tools/setup_demo.sh; not the tests' tools), configures the "default"
# preset without the tests and benchmarks, builds loophost and the plug-in
# and runs the loophost demo: the loop plug-in against an embedded simulated
# BACnet/IP field device on loopback, seven values every 5 s, for 30 s
# unless given --seconds N. Arguments go to "loophost demo" (try --help).
# One line per step; the set-up's and the build's output go to
# build/logs/run_demo.log.
set -euo pipefail
cd "$(dirname "$0")/.."
export ZELK_LOG="${PWD}/build/logs/run_demo.log"
source tools/quiet_step.sh
: >"${ZELK_LOG}"
echo "run_demo: set-up and build output goes to ${ZELK_LOG}"
bash tools/setup_demo.sh
# Without the tests and benchmarks, whose libraries the demo does not
# install; "cmake --preset default" turns them on again.
quiet_step "configuring (cmake --preset default, no tests)" \
  cmake --preset default -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF
quiet_build "building loophost and zelk_loop_t_b.so" \
  cmake --build --preset default --target loophost zelk_loop_t_b
exec build/default/host_program/loophost demo \
  --plugin build/default/loop_device/zelk_loop_t_b.so "$@"
