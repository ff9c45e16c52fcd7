#!/usr/bin/env bash
# The shipped logrotate rule, run by the real logrotate on a copy whose
# paths point into a temporary directory: a writer that keeps its file open
# in append mode, as loophost's --reports and systemd's append: output do,
# goes on writing into the live file after each rotation, from its start,
# and what was written before is in the rotated file.
# As root, with the service's UNIT: the files are owned as under the unit,
# reports.jsonl by the service's user (here nobody), plugin.log by root as
# systemd's append: output makes it, then handed over by the unit's
# ExecStartPre=+ commands, and the rule rotates them as that user.
#
# logrotate_test.sh RULE [UNIT]
set -uo pipefail
rule=$1 unit=${2:-}
command -v logrotate >/dev/null || { echo "logrotate is not installed (Debian package logrotate)"; exit 77; }

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'exec 3>&- 4>&-; rm -rf "${work}"' EXIT
chmod 0755 "${work}"
mkdir -m 0755 "${work}/state"
user=$(id -un) group=$(id -gn)
if [ -n "${unit}" ] && [ "$(id -u)" -eq 0 ]; then
  user=nobody group=$(id -gn nobody)
  chown "${user}:${group}" "${work}/state"
  install -o "${user}" -g "${group}" -m 0644 /dev/null "${work}/state/reports.jsonl"
elif [ -n "${unit}" ]; then echo "note: not root: the files' owners under the unit are not tried"; unit=""; fi
to_test() { sed -e "s#/var/lib/loophost#${work}/state#g" -e "s#loophost loophost#${user} ${group}#" -e "s#loophost:loophost#${user}:${group}#g"; }
to_test <"${rule}" >"${work}/rule"
grep -q "^\s*su ${user} " "${work}/rule" || fail "the rule names no su user to replace"

exec 3>>"${work}/state/reports.jsonl" 4>>"${work}/state/plugin.log"
if [ -n "${unit}" ]; then
  while read -r command; do
    sh -c "${command}" || fail "the unit's ExecStartPre=+${command}"
  done < <(sed -n 's/^ExecStartPre=+//p' "${unit}" | to_test)
  owner=$(stat -c %U "${work}/state/plugin.log")
  if [ "${owner}" = "${user}" ]; then pass "plugin.log, made by root, is ${user}'s before the start"
  else fail "plugin.log is ${owner}'s, not the rotating user ${user}'s"; fi
fi
rotate() { logrotate --state "${work}/logrotate.state" --force "${work}/rule" 2>&1; }

echo '{"round":1}' >&3; echo 'log 1' >&4
if output=$(rotate); then pass "first rotation"; else echo "${output}"; fail "first rotation"; fi
echo '{"round":2}' >&3; echo 'log 2' >&4
for name in reports.jsonl plugin.log; do
  live="${work}/state/${name}"
  first=$(head -c 11 "${live}" | tr -d '\n')
  if [ "${first}" = '{"round":2}' ] || [ "${first}" = 'log 2' ]; then pass "${name}: written from its start after the rotation"
  else fail "${name} after the rotation begins with '$(head -c 16 "${live}" | od -c | head -n 1)'"; fi
  if [ "$(wc -l <"${live}.1")" -eq 1 ] && ! grep -q 2 "${live}.1"; then pass "${name}.1: what was written before"
  else fail "${name}.1 holds: $(cat "${live}.1" 2>&1)"; fi
done
if output=$(rotate); then pass "second rotation"; else echo "${output}"; fail "second rotation"; fi
if zcat "${work}/state/reports.jsonl.2.gz" 2>/dev/null | grep -qx '{"round":1}' && grep -qx '{"round":2}' "${work}/state/reports.jsonl.1"
then pass "older rotations compressed one rotation late"
else fail "after two rotations: $(ls "${work}/state")"; fi

[ ${failures} -eq 0 ] || { echo "TEST FAILED: ${failures} check(s)"; exit 1; }
echo "logrotate rule: all checks passed"
