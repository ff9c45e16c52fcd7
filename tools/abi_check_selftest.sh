#!/usr/bin/env bash
# The ABI check must fail on a faulty plug-in, and for the right reasons.
# abi_check_selftest.sh BAD_PLUGIN "TEXT OF AN EXPECTED FAILURE"... -- ABI_CHECK_ARGS...
set -uo pipefail
plugin="$1"; shift
expected=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do expected+=("$1"); shift; done
shift
output=$(bash "$(dirname "$0")/abi_check.sh" --plugin "${plugin}" "$@" 2>&1)
status=$?
echo "${output}"
problems=0
if [ ${status} -eq 0 ]; then echo "SELF-TEST: the ABI check passed ${plugin}"; problems=1; fi
for line in "${expected[@]}"; do
  if ! grep '^FAIL: ' <<<"${output}" | grep -qF "${line}"; then
    echo "SELF-TEST: no failure naming '${line}' for ${plugin}"
    problems=1
  fi
done
exit ${problems}
