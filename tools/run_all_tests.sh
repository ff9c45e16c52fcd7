#!/usr/bin/env bash
# Sets up a Debian 12 machine, then builds and runs the whole test suite in
# every build: native, AddressSanitizer+UBSan and ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_debian.sh
for preset in default asan tsan; do
  echo "=== ${preset} ==="
  cmake --preset "${preset}"
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done
