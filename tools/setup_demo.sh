#!/usr/bin/env bash
# Installs what building loophost and the plug-in needs on Debian 12, and no
# more: the demo's set-up (tools/run_demo.sh). What only the tests, the
# benchmarks or the cross builds need goes in tools/setup_debian.sh or
# tools/setup_armhf.sh. Idempotent.
set -euo pipefail
source "$(dirname "$0")/apt_missing.sh"

# Boost: headers only; nothing links a Boost library.
packages=(build-essential cmake ninja-build pkg-config
  libboost-dev libjsoncpp-dev libsqlite3-dev libpq-dev libmosquitto-dev libsystemd-dev)

apt_install_missing "${packages[@]}"
