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
# The instant as loophost shows it; an entry shows its offset only when its
# instant was stored.
shown() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S+00:00'; }

problems=0
first=2222222222 count=3 step=5
if ! "${writer[@]}" "${db}" ${first} ${count} ${step}; then echo "RECORDS TEST: storing failed"; exit 1; fi

json=$("${loophost[@]}" history --db "${db}" --json)
status=$?
echo "${json}"
if [ ${status} -ne 0 ]; then echo "RECORDS TEST: history exited ${status}"; problems=1; fi
if [ "$(grep -c . <<<"${json}")" -ne ${count} ]; then echo "RECORDS TEST: not ${count} entries"; problems=1; fi
for ((i = 0; i < count; ++i)); do
  expected="\"record_time\":\"$(shown $((first + step * i)))\""
  if ! grep -qF "${expected}" <<<"${json}"; then echo "RECORDS TEST: no entry with ${expected}"; problems=1; fi
done
# --from and --to are read as instants: the first two records, not the third.
window=$("${loophost[@]}" history --db "${db}" --json --from "$(date -u -d "@${first}" '+%F %T')" \
  --to "$(date -u -d "@$((first + step + 1))" '+%F %T')")
if [ "$(grep -c . <<<"${window}")" -ne 2 ]; then echo "RECORDS TEST: --from/--to chose: ${window}"; problems=1; fi

if ! "${loophost[@]}" report --db "${db}" --html "${dir}/report.html"; then
  echo "RECORDS TEST: report failed"; problems=1
fi
for expected in "$(shown ${first})" "$(shown $((first + step * (count - 1))))" "<path"; do
  if ! grep -qF "${expected}" "${dir}/report.html"; then echo "RECORDS TEST: the report has no '${expected}'"; problems=1; fi
done
exit ${problems}
