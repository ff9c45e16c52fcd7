#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent.
# chromium (about 35 s to install) renders the history report in the tests;
# libxml2 and libpng read the report's page and its screenshot; nftables,
# iproute2 and perl serve the fault bench; postgresql is the server the
# PostgreSQL store's tests start a throwaway cluster of (initdb, pg_ctl).
set -euo pipefail
source "$(dirname "$0")/apt_missing.sh"

packages=(build-essential cmake ninja-build pkg-config
  libboost-dev libboost-thread-dev libboost-date-time-dev
  libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql
  libxml2-dev libpng-dev chromium
  clang libclang-rt-dev
  nftables iproute2 perl tzdata)
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

apt_install_missing "${packages[@]}"
