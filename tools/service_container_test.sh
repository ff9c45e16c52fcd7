#!/usr/bin/env bash
# The amd64 packages and the service under a booted systemd: boots a Debian
# 12 tree with systemd-nspawn (changes kept in a tmpfs overlay, so the tree
# stays as it was) and runs tools/service_container_checks.sh in it. By hand
# only, not in CI: making the tree downloads Debian's packages.
#
#   debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,adduser,procps,libjsoncpp25,libsqlite3-0,libpq5 \
#     bookworm build/debian12-amd64
#   bash tools/build_packages.sh amd64
#   bash tools/service_container_test.sh [build/debian12-amd64]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(cd "${1:-build/debian12-amd64}" && pwd) || exit 2
[ -x "${root}/lib/systemd/systemd" ] || { echo "no systemd in ${root}; see the comment at the top" >&2; exit 2; }

exchange=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "${exchange}"' EXIT
mkdir "${exchange}/debs"
cp build/packages/*_amd64.deb "${exchange}/debs/" || exit 2
cp tools/service_container_checks.sh "${exchange}/"

# Without a system bus here the container cannot register; it keeps our unit.
# systemd.run= makes its systemd run the checks and power off after them.
timeout 180 systemd-nspawn -q -D "${root}" --volatile=overlay --register=no --keep-unit \
  --bind="${exchange}:/e2e" -b -- \
  systemd.run=/e2e/service_container_checks.sh \
  systemd.journald.forward_to_console=1 systemd.run_success_action=poweroff systemd.run_failure_action=poweroff >"${exchange}/console.log" 2>&1
status=$?
cat "${exchange}/results" 2>/dev/null
echo "--- journal of loophost:"
cat "${exchange}/journal.txt" 2>/dev/null
if [ ${status} -ne 0 ] || ! grep -q '^done$' "${exchange}/results" 2>/dev/null; then
  tail -n 30 "${exchange}/console.log"; echo "TEST FAILED: the container did not finish (exit ${status})"; exit 1
fi
if grep -q '^FAIL' "${exchange}/results"; then echo "TEST FAILED"; exit 1; fi
echo "service in a booted container: all checks passed"
