#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what the build needs,
# builds everything (preset "default") and runs the loophost demo: the loop
# plug-in against an embedded simulated BACnet/IP field device on loopback,
# seven values every 5 s, for 30 s unless given --seconds N.
# Arguments go to "loophost demo" (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_debian.sh
cmake --preset default
cmake --build --preset default
exec build/default/host_program/loophost demo \
  --plugin build/default/loop_device/zelk_loop_t_b.so "$@"
