#!/usr/bin/env bash
# The shipped logrotate rule, run by the real logrotate on a copy whose
# paths point into a temporary directory: a writer that keeps its file open
# in append mode, as loophost's --reports and systemd's append: output do,
# goes on writing into the live file after each rotation, from its start,
# and what was written before is in the rotated file.
#
# logrotate_test.sh RULE
set -uo pipefail
rule=$1
command -v logrotate >/dev/null || { echo "logrotate is not installed (Debian package logrotate)"; exit 77; }

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'exec 3>&- 4>&-; rm -rf "${work}"' EXIT
chmod 0755 "${work}"
mkdir -m 0755 "${work}/state"
sed -e "s#/var/lib/loophost#${work}/state#g" -e "s#^\(\s*su\) loophost loophost#\1 $(id -un) $(id -gn)#" \
  "${rule}" >"${work}/rule"
grep -q "^\s*su $(id -un) " "${work}/rule" || fail "the rule names no su user to replace"

exec 3>>"${work}/state/reports.jsonl" 4>>"${work}/state/plugin.log"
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
