#!/usr/bin/env bash
# Records stamped after 2038-01-19 03:14:07Z, where a 32-bit time_t ends, are
# stored with their instant, listed and selected by it by "loophost history"
# and drawn by "loophost report".
# records_past_2038_test.sh LOOPHOST WRITE_HISTORY_RECORDS [EMULATOR...]
set -uo pipefail
loophost=("${@:3}" "$1")
writer=("${@:3}" "$2")
dir=$(mktemp -d "${TMPDIR:-/tmp}/loophost-test-XXXXXX")
trap 'rm -rf "${dir}"' EXIT
export TZ=UTC0
db="${dir}/history.db"
# The local time of an instant; loophost shows an entry's offset ("+00:00")
# only when it stored the entry's instant.
at() { date -u -d "@$1" '+%F %T'; }

problems=0
first=2222222222 count=3 step=5
times=()
for ((i = 0; i < count; ++i)); do times+=("$(at $((first + step * i)))"); done
if ! "${writer[@]}" "${db}" "${times[@]}"; then echo "RECORDS TEST: storing failed"; exit 1; fi

json=$("${loophost[@]}" history --db "${db}" --json)
status=$?
echo "${json}"
if [ ${status} -ne 0 ]; then echo "RECORDS TEST: history exited ${status}"; problems=1; fi
if [ "$(grep -c . <<<"${json}")" -ne ${count} ]; then echo "RECORDS TEST: not ${count} entries"; problems=1; fi
for ((i = 0; i < count; ++i)); do
  expected="\"record_time\":\"${times[i]}+00:00\""
  if ! grep -qF "${expected}" <<<"${json}"; then echo "RECORDS TEST: no entry with ${expected}"; problems=1; fi
done
# --from and --to are read as instants: the first two records, not the third.
window=$("${loophost[@]}" history --db "${db}" --json --from "${times[0]}" \
  --to "$(at $((first + step + 1)))")
if [ "$(grep -c . <<<"${window}")" -ne 2 ]; then echo "RECORDS TEST: --from/--to chose: ${window}"; problems=1; fi

if ! "${loophost[@]}" report --db "${db}" --html "${dir}/report.html"; then
  echo "RECORDS TEST: report failed"; problems=1
fi
for expected in "${times[0]}+00:00" "${times[count - 1]}+00:00" "<path"; do
  if ! grep -qF "${expected}" "${dir}/report.html"; then echo "RECORDS TEST: the report has no '${expected}'"; problems=1; fi
done
exit ${problems}
