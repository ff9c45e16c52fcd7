#!/usr/bin/env bash
# Installs what the tests and the benchmarks need on Debian 12, after the
# build's own packages (tools/setup_demo.sh). Idempotent.
# chromium (about 35 s to install) renders the history report in the tests;
# libxml2 and libpng read the report's page and its screenshot; nftables,
# iproute2 and perl serve the fault bench (perl also the closed-pipe test);
# util-linux's setpriv and prlimit run loophost as another user and under an
# open-files limit; postgresql is the server the PostgreSQL store's tests
# start a throwaway cluster of (initdb, pg_ctl); clang and its runtime build
# the fuzzers.
set -euo pipefail
bash "$(dirname "$0")/setup_demo.sh"
source "$(dirname "$0")/apt_missing.sh"

packages=(libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 postgresql
  rrdtool  # the history read benchmark's yardstick, beside sqlite3
  mosquitto mosquitto-clients  # the broker the MQTT tests start
  python3-jsonschema  # validates the payloads the tests produce against the shipped schemas
  libxml2-dev libpng-dev chromium
  clang libclang-rt-dev
  clang-format clang-tidy  # the format and tidy checks
  nftables iproute2 perl util-linux tzdata
  lintian man-db systemd init-system-helpers
  logrotate  # runs the service's rotation rule in a test
  debootstrap systemd-container  # the site test: makes its Debian 12 root and boots it
  dpkg-dev)  # dpkg-scanpackages: the site test's file repository
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

apt_install_missing "${packages[@]}"
