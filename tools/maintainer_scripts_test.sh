#!/usr/bin/env bash
# The loophost package's maintainer scripts, run as dpkg runs them, in a
# private mount namespace where /run/systemd/system exists (a booted
# systemd, as far as the scripts can tell) and /var/lib is a fresh tmpfs.
# deb-systemd-helper, deb-systemd-invoke, systemctl, adduser and install are
# stand-ins that record their calls.
#
# maintainer_scripts_test.sh CONTROL_DIR   (from dpkg-deb -e)
set -uo pipefail

control=$(cd "$1" && pwd)
if [ "${MAINTAINER_SCRIPTS_INSIDE:-}" != 1 ]; then
  if ! unshare -rm true 2>/dev/null; then
    echo "note: no private mount namespace here: the maintainer scripts are only read, not run"
    exit 0
  fi
  exec env MAINTAINER_SCRIPTS_INSIDE=1 unshare -rm bash "$0" "${control}"
fi

mount -t tmpfs none /run && mkdir -p /run/systemd/system && mount -t tmpfs none /var/lib || exit 1
stubs=$(mktemp -d /run/stubs.XXXXXX)
for tool in deb-systemd-helper deb-systemd-invoke systemctl adduser install; do
  cat >"${stubs}/${tool}" <<'EOF'
#!/bin/sh
echo "$(basename "$0") $*" >>"${CALLS}"
case "$1 $2" in
  "--quiet was-enabled") [ "${WAS_ENABLED}" = 1 ] ;;
  "debian-installed "*) [ "${DEBIAN_INSTALLED}" = 1 ] ;;
esac
EOF
  chmod +x "${stubs}/${tool}"
done

failures=0
# script|arguments|was-enabled debian-installed|calls expected (;)|calls refused (;)|state directory after
cases=(
  "postinst|configure|0 0|adduser --system;install -d -o loophost -g loophost -m 0755 /var/lib/loophost;deb-systemd-helper update-state loophost.service;systemctl --system daemon-reload|deb-systemd-helper enable;deb-systemd-invoke|kept"
  "postinst|configure 0.9|1 1|deb-systemd-helper enable loophost.service;deb-systemd-invoke try-restart loophost.service||kept"
  "postinst|configure 0.9|0 1|deb-systemd-invoke try-restart loophost.service|deb-systemd-helper enable|kept"
  "prerm|remove|0 0|deb-systemd-invoke stop loophost.service||kept"
  "prerm|upgrade 1.1|0 0||deb-systemd-invoke|kept"
  "postrm|remove|0 0|systemctl --system daemon-reload|deb-systemd-helper purge|kept"
  "postrm|purge|0 0|deb-systemd-helper purge loophost.service||gone"
)
# Without init-system-helpers the purge skips the helper, as debhelper's snippet does.
[ -x /usr/bin/deb-systemd-helper ] || cases[-1]="postrm|purge|0 0|||gone"
for entry in "${cases[@]}"; do
  IFS='|' read -r script arguments enabled expected refused state <<<"${entry}"
  read -r was_enabled debian_installed <<<"${enabled}"
  mkdir -p /var/lib/loophost && echo history >/var/lib/loophost/history.db
  calls="${stubs}/calls" && : >"${calls}"
  # shellcheck disable=SC2086 # the arguments are words
  if ! PATH="${stubs}:${PATH}" CALLS="${calls}" WAS_ENABLED=${was_enabled} DEBIAN_INSTALLED=${debian_installed} \
       sh -e "${control}/${script}" ${arguments}; then
    echo "FAIL: ${script} ${arguments} failed"; failures=$((failures + 1)); continue
  fi
  problems=()
  IFS=';' read -r -a wanted <<<"${expected}"
  IFS=';' read -r -a unwanted <<<"${refused}"
  for call in "${wanted[@]}"; do grep -q "^${call}" "${calls}" || problems+=("no '${call}'"); done
  for call in "${unwanted[@]}"; do grep -q "^${call}" "${calls}" && problems+=("'${call}'"); done
  if [ -e /var/lib/loophost/history.db ]; then actual=kept; else actual=gone; fi
  [ "${actual}" = "${state}" ] || problems+=("state directory ${actual}")
  if [ ${#problems[@]} -eq 0 ]; then echo "ok:   ${script} ${arguments} (was-enabled ${was_enabled}): $(paste -sd, "${calls}")"
  else echo "FAIL: ${script} ${arguments} (was-enabled ${was_enabled}): ${problems[*]}; calls: $(paste -sd, "${calls}")"
       failures=$((failures + 1)); fi
done
exit $((failures != 0))
