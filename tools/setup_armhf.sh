#!/usr/bin/env bash
# Installs the 32-bit ARM hard-float cross toolchain, the armhf libraries the
# cross build links against and the user-mode emulator that runs its tests,
# on Debian 12. Idempotent; run after tools/setup_debian.sh.
set -euo pipefail
source "$(dirname "$0")/apt_missing.sh"

# The amd64 Boost headers serve the cross build (header-only parts), so no
# armhf Boost. libpq-dev installs for one architecture only: the cross build
# takes the amd64 headers and links libpq5:armhf. libc6:armhf may upgrade the
# amd64 libc family to its version.
packages=(g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user
  libjsoncpp-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libsqlite3-dev:armhf libpq5:armhf)
packages+=(libmosquitto1:armhf libsystemd0:armhf)  # like libpq: the amd64 headers, the armhf libraries

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  quiet_step "adding the armhf architecture" as_root dpkg --add-architecture armhf
  quiet_step "apt-get update" as_root apt-get update -q
fi

apt_install_missing "${packages[@]}"
