#!/usr/bin/env bash
# Installs the independent BACnet stack of the interop tests, exactly as the
# lock file pins it; skipped when that version is already in place.
set -euo pipefail
cd "$(dirname "$0")/../tests/interop"
pinned=$(node -p "require('./package-lock.json').packages['node_modules/@bacnet-js/client'].version")
installed=$(node -p "try { require('./node_modules/@bacnet-js/client/package.json').version } catch (e) { '' }")
if [ "$pinned" != "$installed" ]; then
  npm ci --no-audit --no-fund
fi
