#!/bin/sh
# Runs inside a booted Debian 12 container (tools/service_container_test.sh):
# installs the packages, runs the service against the simulator, reloads and
# stops it, removes and purges the package. Results go to /e2e/results.
set -u
results=/e2e/results
: >"${results}"
pass() { echo "ok:   $*" >>"${results}"; }
fail() { echo "FAIL: $*" >>"${results}"; }
check() { # check DESCRIPTION COMMAND...
  description="$1"; shift
  if "$@" >/e2e/last.log 2>&1; then pass "${description}"; else fail "${description}: $(tail -n 3 /e2e/last.log)"; fi
}
# Waits up to 30 s for a command to succeed.
wait_for() {
  tries=0
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1)); [ ${tries} -le 60 ] || return 1; sleep 0.5
  done
}

check "dpkg -i the three packages" dpkg -i /e2e/debs/zelk-loop-t-b_*.deb /e2e/debs/loophost_*.deb /e2e/debs/zelk-loop-t-b-dbg_*.deb
check "service disabled after install" sh -c '[ "$(systemctl is-enabled loophost)" = disabled ]'
check "service not running after install" sh -c '! systemctl is-active --quiet loophost'
check "system user loophost" id loophost

systemd-run --unit=field-device /usr/bin/bacnet_sim --port 47808 --duration 300 >/dev/null 2>&1
mkdir -p /etc/loophost /var/lib/node_exporter/textfile
cp -r /usr/share/loophost/examples/ini /etc/loophost/
sed -e 's/192.0.2.10:47808/127.0.0.1:47808/' \
    -e 's|"history_db"|"status_file": "/var/lib/node_exporter/textfile/loophost.prom", "history_db"|' \
    /usr/share/loophost/examples/loop.json >/etc/loophost/loop.json
chgrp loophost /var/lib/node_exporter/textfile && chmod g+w /var/lib/node_exporter/textfile

check "systemctl enable --now loophost" systemctl enable --now loophost
check "a report line in /var/lib/loophost/reports.jsonl" wait_for grep -q '"data_id":1001' /var/lib/loophost/reports.jsonl
check "a round in the status file" wait_for grep -q '^loophost_rounds_total [1-9]' /var/lib/node_exporter/textfile/loophost.prom
check "history readable by another user" runuser -u nobody -- loophost history --db /var/lib/loophost/history.db --last 1
check "state directory mode 0755" sh -c '[ "$(stat -c %a /var/lib/loophost)" = 755 ]'
check "systemctl reload loophost" systemctl reload loophost
check "running after the reload" sh -c 'sleep 1; systemctl is-active --quiet loophost'
check "the reload told in the journal" sh -c 'journalctl -u loophost -p info --no-pager -q | grep -q "loophost: reloaded: 1 devices kept"'
check "the plug-in's log lines in /var/lib/loophost/plugin.log, not the journal" sh -c \
  'grep -q "^log InitSetting 1001" /var/lib/loophost/plugin.log && ! journalctl -u loophost --no-pager -q | grep -q "log InitSetting"'
cp /etc/loophost/loop.json /e2e/loop.json
echo '{"plugins": [' >/etc/loophost/loop.json
systemctl reload loophost
check "a refused reload is an error in the journal" wait_for sh -c 'journalctl -u loophost -p err --no-pager -q | grep -q "loophost: reload refused"'
check "running after the refused reload" systemctl is-active --quiet loophost
check "the service's status line" sh -c 'systemctl show -p StatusText --value loophost | grep -q "^running 1 devices; passes "'
cp /e2e/loop.json /etc/loophost/loop.json
before=$(systemctl show -p MainPID --value loophost)
check "dpkg -i loophost again (an upgrade's configure)" dpkg -i /e2e/debs/loophost_*.deb
check "the upgrade restarted the running service" sh -c "systemctl is-active --quiet loophost && [ \"\$(systemctl show -p MainPID --value loophost)\" != ${before} ]"
systemd-analyze security loophost >>"${results}" 2>&1
journalctl -u loophost -o short-monotonic --no-pager >/e2e/journal.txt 2>&1
check "no error in the journal but the refused reload" sh -c '! journalctl -u loophost -p err -o cat --no-pager -q | grep -v -e "reload refused" -e "^  " | grep -q .'

check "dpkg -r loophost stops the service" sh -c 'dpkg -r zelk-loop-t-b-dbg loophost && ! systemctl is-active --quiet loophost'
check "history kept after remove" test -e /var/lib/loophost/history.db
check "dpkg -P loophost removes the state directory" sh -c 'dpkg -P loophost && [ ! -e /var/lib/loophost ]'
echo done >>"${results}"
