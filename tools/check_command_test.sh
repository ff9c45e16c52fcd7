#!/usr/bin/env bash
# "loophost check" passes the built plug-in and fails each faulty one naming
# its faults; --json gives the same verdict.
# check_command_test.sh GOOD_PLUGIN [BAD_PLUGIN "EXPECTED FAIL LINE TEXT"...]... -- [EMULATOR...] LOOPHOST
set -uo pipefail
good="$1"; shift
cases=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do cases+=("$1"); shift; done
shift
loophost=("$@")

problems=0
output=$("${loophost[@]}" check "${good}" 2>&1)
status=$?
echo "${output}"
if [ ${status} -ne 0 ] || ! grep -qx 'check passed: 1 plug-in file(s)' <<<"${output}"; then
  echo "CHECK TEST: loophost check ${good} exited ${status}"; problems=1
fi
json=$("${loophost[@]}" check --json "${good}" 2>/dev/null)
if [[ "${json}" != '{"ok":true,'* ]]; then echo "CHECK TEST: --json says: ${json}"; problems=1; fi

# Pairs: a faulty plug-in and a text one of its FAIL lines must carry.
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  plugin="${cases[i]}" expected="${cases[i + 1]}"
  output=$("${loophost[@]}" check "${plugin}" 2>&1)
  status=$?
  echo "${output}"
  if [ ${status} -ne 1 ]; then echo "CHECK TEST: loophost check ${plugin} exited ${status}, not 1"; problems=1; fi
  if ! grep '^FAIL ' <<<"${output}" | grep -qF "${expected}"; then
    echo "CHECK TEST: no FAIL line naming '${expected}' for ${plugin}"; problems=1
  fi
  if ! grep -q '^check FAILED: ' <<<"${output}"; then echo "CHECK TEST: no verdict for ${plugin}"; problems=1; fi
done
exit ${problems}
