#!/usr/bin/env bash
# "loophost status" of a sparse status file past 2 GiB is refused for its
# size, as any file over its limit is; where off_t is 32 bits, fstat could
# not even say that size ("Value too large for defined data type").
# status_file_past_2gib_test.sh LOOPHOST [EMULATOR...]
set -uo pipefail
loophost=("${@:2}" "$1")
dir=$(mktemp -d "${TMPDIR:-/tmp}/loophost-test-XXXXXX")
trap 'rm -rf "${dir}"' EXIT

problems=0
truncate -s 2200M "${dir}/huge.prom"
output=$("${loophost[@]}" status --file "${dir}/huge.prom" 2>&1)
status=$?
echo "${output}"
if [ ${status} -ne 1 ]; then echo "STATUS TEST: exited ${status}, not 1"; problems=1; fi
expected="cannot read status file ${dir}/huge.prom: larger than $((256 << 20)) bytes"
if ! grep -qF "${expected}" <<<"${output}"; then echo "STATUS TEST: no line '${expected}'"; problems=1; fi
exit ${problems}
