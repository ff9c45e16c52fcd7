#!/bin/sh
# Runs inside the booted Debian 12 of tools/site_test.sh, as its systemd's
# systemd.run= unit: installs the packages with apt from /site/debs (their
# dependencies from the root's file repository), runs the service with every
# feature on at once against two simulated field devices, a mosquitto broker
# and Debian's textfile directory, then upgrades, removes and purges it.
# One line per check in /site/results: "ok NAME" or "FAIL NAME: why". Every
# wait is bounded.
set -u
results=/site/results
: >"${results}"
export DEBIAN_FRONTEND=noninteractive

check() { # check NAME COMMAND...
  name=$1
  shift
  if "$@" >/site/last.log 2>&1; then echo "ok ${name}" >>"${results}"
  else echo "FAIL ${name}: $(tail -n 3 /site/last.log | tr '\n' ' ')" >>"${results}"; fi
}
# wait_for SECONDS COMMAND...: until the command succeeds, checked twice a second.
wait_for() {
  tries=$(($1 * 2))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ ${tries} -gt 0 ] || return 1
    sleep 0.5
  done
}
property() { systemctl show -p "$1" --value loophost; }
# The journal of the unit's own processes (not systemd's lines about it).
unit_journal() { journalctl _SYSTEMD_UNIT=loophost.service -o cat --no-pager -q "$@"; }
# The last entry's cursor (-n 0 shows no entry, and so no cursor).
journal_cursor() { journalctl -n 1 --show-cursor -q | sed -n 's/^-- cursor: //p'; }
# told_once_since CURSOR PRIORITY: exactly one of the unit's lines at exactly
# that priority (a number) since CURSOR names device 1001; says which it saw.
# Filtered after journalctl: with matches, --after-cursor skips the first
# matching entry when the cursor's own entry does not match (systemd 252).
told_once_since() {
  [ -n "$1" ] || { echo "no journal cursor"; return 1; }
  lines=$(journalctl --after-cursor="$1" -o json --no-pager -q | grep '"_SYSTEMD_UNIT":"loophost.service"' |
    grep "\"PRIORITY\":\"$2\"" | grep -o '"MESSAGE":"[^"]*1001[^"]*"')
  echo "told at priority $2 since the cursor: ${lines:-nothing}"
  [ "$(printf '%s\n' "${lines}" | grep -c 1001)" = 1 ]
}

state=/var/lib/loophost
textfile=/var/lib/prometheus/node-exporter
# The history as another user reads it.
history_of() { runuser -u nobody -- loophost history --db "${state}/history.db" --data-id "$@"; }
entry_count() { history_of "$1" | sed -n 's/^(\([0-9]*\) entries)$/\1/p'; }

# --- the packages, with apt only: what they depend on comes from the root's
# repository, so a Depends left out leaves a library missing.
check install-with-apt apt-get install -q -y --no-install-recommends /site/debs/*.deb
check libraries-from-depends sh -c \
  'out=$(ldd /usr/bin/loophost /usr/bin/bacnet_sim /usr/lib/*/loophost/*.so /usr/lib/*/zelk_loop_t_b/*.so) &&
   ! echo "${out}" | grep "not found"'
check disabled-after-install sh -c '[ "$(systemctl is-enabled loophost)" = disabled ]'
check stopped-after-install sh -c '! systemctl is-active --quiet loophost'
check system-user id loophost
check etc-loophost-from-the-package sh -c 'dpkg -S /etc/loophost | grep -q "^loophost: /etc/loophost$"'
check site-tools-install apt-get install -q -y --no-install-recommends mosquitto mosquitto-clients logrotate
check mosquitto-running wait_for 20 systemctl is-active --quiet mosquitto

# --- two simulated field devices: one reached by its address, one found by
# its instance through the directed broadcast of lo (127.255.255.255).
simulator() { # simulator UNIT ARGUMENTS...
  unit=$1
  shift
  systemd-run -q --unit="${unit}" /usr/bin/bacnet_sim --duration 900 "$@"
}
simulator field-device-1 --bind 127.0.0.1 --port 47808 --name "22199=Flow supply"
simulator field-device-2 --bind 127.0.0.2 --port 47808 --broadcast 127.255.255.255 --device-instance 22002 \
  --name "22199=Site supply" --units 22199=degrees-Fahrenheit

# The README's service section: the example and its ini/ under /etc/loophost.
cp -r /usr/share/loophost/examples/ini /etc/loophost/
plugins=$(grep '"plugins"' /usr/share/loophost/examples/loop.json)
device() { # device DATA_ID PEER
  printf '{"model": "zelk_loop_t_b", "data_id": %s, "peer_address": "%s", "settings": {"appSetting": {"b_mode": 1}, "thresholdSetting": {}}}' "$1" "$2"
}
configure() { # configure DEVICE...: writes /etc/loophost/loop.json with every feature on
  devices=""
  for entry in "$@"; do devices="${devices:+${devices},
    }${entry}"; done
  cat >/etc/loophost/loop.json <<EOF
{
  ${plugins}
  "working_directory": "/etc/loophost",
  "history_db": "${state}/history.db",
  "status_file": "${textfile}/loophost.prom",
  "bacnet": {"timeout_ms": 500, "retries": 1, "local_address": "127.0.0.1"},
  "mqtt": {"broker": "mqtt://127.0.0.1:1883"},
  "devices": [
    ${devices}
  ]
}
EOF
}
one=$(device 1001 127.0.0.1:47808)
by_instance=$(device 1002 device:22002)
silent=$(device 1003 127.0.0.1:47999)
configure "${one}"
mkdir -p "${textfile}" && chgrp loophost "${textfile}" && chmod g+w "${textfile}"

check enable-now systemctl enable --now loophost
check reports-flow wait_for 30 grep -q '"data_id":1001' "${state}/reports.jsonl"
last_entry() { history_of "$@" --last 1 | grep -q '^(1 entries)$'; }
check history-flow wait_for 30 last_entry 1001
# named_entry DATA_ID NAME UNIT: the last entry of the device shows its first input's name and
# its unit (in the table, the unit's symbol).
named_entry() { history_of "$1" --names --last 1 | grep "$2" | grep -q "$3"; }
check names-units-in-history named_entry 1001 "Flow supply" "°C"
named_report() {
  report=$(mosquitto_sub -h 127.0.0.1 -t "loophost/+/$1/report" -C 1 -W 15)
  echo "${report}" | grep "\"$2\"" | grep -q "\"$3\"" || { echo "report: ${report}" | cut -c1-300; return 1; }
}
# The first report may come before the names are read, beside the first pass.
check names-units-in-mqtt wait_for 20 named_report 1001 "Flow supply" degrees-Celsius
check status-file-in-debian-textfile-dir wait_for 30 grep -q '^loophost_rounds_total [1-9]' "${textfile}/loophost.prom"
check state-dir-mode-0755 test "$(stat -c %a "${state}")" = 755
owned_by() { owner=$(stat -c %U:%G "$2") && echo "$2: ${owner}" && [ "${owner}" = "$1" ]; }
check plugin-log-owned-by-loophost owned_by loophost:loophost "${state}/plugin.log"
plugin_log_apart() { grep -q "^log InitSetting 1001" "${state}/plugin.log" && ! journalctl -u loophost --no-pager -q | grep -q "log InitSetting"; }
check plugin-log-not-journal plugin_log_apart

# told PRIORITY TEXT: a line of the unit's at that priority or above holds TEXT.
told() { unit_journal -p "$1" | grep -q "$2"; }
check good-reload systemctl reload loophost
check running-after-good-reload wait_for 2 systemctl is-active --quiet loophost
check good-reload-told wait_for 10 told info "loophost: reloaded: 0 devices kept with their new settings, 1 unchanged"
cp /etc/loophost/loop.json /site/loop.json
echo '{"plugins": [' >/etc/loophost/loop.json
fails() { ! "$@"; }
check bad-reload-fails-systemctl fails systemctl reload loophost
# The unit's check refuses it: the running loophost is not signalled.
check bad-reload-told wait_for 10 told err "loophost: check FAILED: 1 problem(s) in /etc/loophost/loop.json"
check running-after-bad-reload systemctl is-active --quiet loophost
status_names() { property StatusText | grep -q "$1"; }
check status-line status_names "1 devices"
cp /site/loop.json /etc/loophost/loop.json

# --- logrotate as its daily timer runs it, with the rule due (its state a
# week old); both writers go on writing into the live files, from their start.
logrotate_state=/var/lib/logrotate/status
[ -s "${logrotate_state}" ] || echo "logrotate state -- version 2" >"${logrotate_state}"
for name in reports.jsonl plugin.log; do echo "\"${state}/${name}\" 2000-1-1-0:0:0"; done >>"${logrotate_state}"
rotated() { grep -q '"data_id":1001' "${state}/reports.jsonl.1" && grep -q "^log " "${state}/plugin.log.1"; }
# written_from_start FILE...: each written again since the rotation, no hole before it.
written_from_start() {
  for file in "$@"; do [ -s "${file}" ] && [ "$(head -c 1 "${file}" | od -An -c | tr -d ' ')" != '\0' ] || return 1; done
}
daily_rotation() { systemctl start logrotate.service || { journalctl -u logrotate -o cat -q | tail -n 4; return 1; }; }
check logrotate-service daily_rotation
check both-files-rotated rotated
check writers-write-after-rotation wait_for 20 written_from_start "${state}/reports.jsonl" "${state}/plugin.log"
check running-after-rotation systemctl is-active --quiet loophost

stopped_inactive() { systemctl stop loophost; active=$(property ActiveState) && echo "ActiveState ${active}" && [ "${active}" = inactive ]; }
check stop-inactive stopped_inactive
check start-again systemctl start loophost

# --- a device found by its instance, live status, the journal's fields.
configure "${one}" "${by_instance}"
check reload-adds-device systemctl reload loophost
check device-instance-reports wait_for 30 grep -q '"data_id":1002' "${state}/reports.jsonl"
check device-instance-names wait_for 10 named_entry 1002 "Site supply" "°F"
first_status=$(property StatusText)
sleep 11
check status-live test "$(property StatusText)" != "${first_status}"

# --- a device that stops answering, and its return: one line each.
cursor=$(journal_cursor)
systemctl stop field-device-1
sleep 12
check device-failing-warned-once told_once_since "${cursor}" 4
# The device's lines by its field, with its peer: its failure among them.
device_field_lines() {
  journalctl -u loophost LOOPHOST_DATA_ID=1001 LOOPHOST_PEER=127.0.0.1:47808 -o cat --no-pager -q | grep "device 1001 .* is failing"
}
check journal-fields device_field_lines
cursor=$(journal_cursor)
simulator field-device-1 --bind 127.0.0.1 --port 47808 --name "22199=Flow supply"
sleep 10
check device-return-told-once told_once_since "${cursor}" 6

# --- the watchdog: frozen, the service is killed and started again, and its
# history is intact.
mkdir -p /etc/systemd/system/loophost.service.d
printf '[Service]\nWatchdogSec=12\n' >/etc/systemd/system/loophost.service.d/watchdog.conf
systemctl daemon-reload
restarted_with_watchdog() { systemctl restart loophost && test "$(property WatchdogUSec)" = 12s; }
check watchdog-drop-in restarted_with_watchdog
sleep 6
entries=$(entry_count 1001)
frozen=$(property MainPID)
kill -STOP "${frozen}"
restarted_after() { systemctl is-active --quiet loophost && [ "$(property MainPID)" != "$1" ]; }
restarted_by_systemd() { restarted_after "$1" && [ "$(property NRestarts)" -ge 1 ]; }
check watchdog-restarts wait_for 60 restarted_by_systemd "${frozen}"
check watchdog-history-intact test "$(entry_count 1001)" -ge "${entries:-1}"
rm -r /etc/systemd/system/loophost.service.d
systemctl daemon-reload

unexpected_errors() {
  unit_journal -p err | grep -v -e "reload refused" -e "check FAILED" -e "loop.json: configuration is not valid JSON" -e "^  "
}
check no-unexpected-error-in-journal fails unexpected_errors

# --- a stop while one device has delivered no round yet.
configure "${one}" "${silent}"
systemctl reload loophost
sleep 3
check stop-without-round-inactive stopped_inactive

# --- upgrade, remove, purge.
configure "${one}"
systemctl reset-failed loophost 2>/dev/null
check start-before-upgrade systemctl start loophost
before=$(property MainPID)
upgraded() { apt-get install -q -y --no-install-recommends /site/next/*.deb && dpkg-query -W -f '${Version}' loophost | grep -q '+site1$'; }
check upgrade upgraded
check upgrade-restarts-service restarted_after "${before}"
echo "# $(systemd-analyze security loophost 2>&1 | tail -n 1)" >>"${results}"
journalctl -u loophost -o short-monotonic --no-pager >/site/journal.txt 2>&1
removed() { apt-get remove -q -y zelk-loop-t-b-dbg loophost && ! systemctl is-active --quiet loophost; }
check remove-stops-service removed
check history-kept-after-remove test -e "${state}/history.db"
purged() { apt-get purge -q -y loophost && [ ! -e "${state}" ]; }
check purge-removes-state purged
echo done >>"${results}"
