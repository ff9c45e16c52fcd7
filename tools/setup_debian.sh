#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent.
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive

packages=(build-essential cmake ninja-build pkg-config
  libboost-dev libboost-thread-dev libboost-date-time-dev
  libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3)
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
