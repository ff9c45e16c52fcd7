#!/usr/bin/env bash
# Installs the independent BACnet stack of the interop tests, exactly as the
# lock file pins it; skipped when that version is already in place.
set -euo pipefail
source "$(dirname "$0")/quiet_step.sh"
cd "$(dirname "$0")/../tests/interop"
pinned=$(node -p "require('./package-lock.json').packages['node_modules/@bacnet-js/client'].version")
installed=$(node -p "try { require('./node_modules/@bacnet-js/client/package.json').version } catch (e) { '' }")
if [ "$pinned" != "$installed" ]; then
  quiet_step "installing the interop tests' BACnet stack (npm ci)" npm ci --no-audit --no-fund
fi
