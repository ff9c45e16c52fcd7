#!/usr/bin/env bash
# The site, whole: the amd64 packages installed with apt in a booted Debian
# 12 (systemd-nspawn -b --private-network, changes in a tmpfs overlay) and
# every feature of the service on at once; tools/site_checks.sh runs in it
# and prints one line per check.
#
# The root is made with debootstrap and kept under build/site-root-KEY for
# the next run, KEY a hash of its recipe and of the packages' Depends. It
# holds systemd only; what the packages depend on, and the mosquitto broker
# and logrotate the checks use, wait uninstalled in a file repository in
# it (/srv/site-repo), so apt installs only what a Depends names and a
# missing one fails the checks.
#
#   bash tools/site_test.sh [--packages DIR]   (default: tools/build_packages.sh amd64)
# ZELK_DEBIAN_MIRROR: where debootstrap downloads from.
set -uo pipefail
cd "$(dirname "$0")/.."
packages=""
while [ $# -gt 0 ]; do
  case "$1" in
    --packages) packages="$2"; shift 2 ;;
    *) echo "site_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in debootstrap systemd-nspawn dpkg-scanpackages; do
  command -v "${tool}" >/dev/null || { echo "site_test.sh: no ${tool} (tools/setup_debian.sh)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "site_test.sh: needs root (debootstrap, systemd-nspawn)" >&2; exit 2; }
if [ -z "${packages}" ]; then
  bash tools/build_packages.sh amd64 >/dev/null || exit 1
  packages=build/packages
fi
debs=("${packages}"/zelk-loop-t-b_*_amd64.deb "${packages}"/loophost_*_amd64.deb "${packages}"/zelk-loop-t-b-dbg_*_amd64.deb)
for deb in "${debs[@]}"; do [ -f "${deb}" ] || { echo "site_test.sh: no ${deb}" >&2; exit 2; }; done

# The machine's own Debian archive, as apt is set up to reach it.
apt_mirror() {
  sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1
  sed -n 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\/debian\)  *bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1
}
mirror=${ZELK_DEBIAN_MIRROR:-$(apt_mirror | head -n 1)}
[ -n "${mirror}" ] || { echo "site_test.sh: no Debian archive in apt's sources; set ZELK_DEBIAN_MIRROR" >&2; exit 2; }
installed="systemd,systemd-sysv,dbus"
# What the checks need besides the packages' own Depends.
tools="mosquitto mosquitto-clients logrotate"
own="zelk-loop-t-b loophost zelk-loop-t-b-dbg"
repository=$(for deb in "${debs[@]}"; do dpkg-deb -f "${deb}" Depends; done |
  tr ',' '\n' | sed 's/^ *//; s/[ (].*//; /^$/d' | grep -vxF -f <(tr ' ' '\n' <<<"${own}") | cat - <(tr ' ' '\n' <<<"${tools}") | sort -u | tr '\n' ' ')

make_root() { # make_root DIR
  debootstrap --variant=minbase --include="${installed}" bookworm "$1" "${mirror}" &&
  chroot "$1" apt-get clean &&
  # shellcheck disable=SC2086 # a list of names
  chroot "$1" apt-get install -q -y --no-install-recommends --download-only ${repository} &&
  mkdir -p "$1/srv/site-repo" && mv "$1"/var/cache/apt/archives/*.deb "$1/srv/site-repo/" &&
  (cd "$1/srv/site-repo" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null) &&
  echo 'deb [trusted=yes] file:/srv/site-repo ./' >"$1/etc/apt/sources.list" &&
  chroot "$1" apt-get update -q && chroot "$1" apt-get clean
}
key=$( { declare -f make_root; echo "${installed} ${repository} ${mirror}"; } | sha256sum | cut -c1-12)
root="${PWD}/build/site-root-${key}"
if [ ! -x "${root}/lib/systemd/systemd" ]; then
  for stale in build/site-root-*; do [ -e "${stale}" ] && rm -rf "${stale}"; done
  echo "site test: making the Debian 12 root ${root} (log build/site-root.log)"
  mkdir -p build
  if ! make_root "${root}.new" >build/site-root.log 2>&1; then
    tail -n 20 build/site-root.log; rm -rf "${root}.new"; echo "TEST FAILED: cannot make the root"; exit 1
  fi
  mv "${root}.new" "${root}"
fi

exchange=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "${exchange}"' EXIT
mkdir "${exchange}/debs" "${exchange}/next"
cp "${debs[@]}" "${exchange}/debs/" || exit 2
cp tools/site_checks.sh "${exchange}/"
# The same packages with a later version, for the upgrade.
for deb in "${debs[@]}"; do
  unpacked="${exchange}/unpacked"
  rm -rf "${unpacked}" && dpkg-deb -R "${deb}" "${unpacked}" &&
  sed -i -E 's/^(Version: .*)$/\1+site1/; /^Depends:/s/\(= ([^)]*)\)/(= \1+site1)/g' "${unpacked}/DEBIAN/control" &&
  dpkg-deb --root-owner-group -b "${unpacked}" "${exchange}/next/" >/dev/null || exit 2
done
rm -rf "${exchange}/unpacked"

# Without a system bus here the container cannot register; it keeps our unit.
# systemd.run= makes its systemd run the checks and power off after them.
timeout 420 systemd-nspawn -q -D "${root}" --volatile=overlay --register=no --keep-unit --private-network \
  --bind="${exchange}:/site" -b -- \
  systemd.run=/site/site_checks.sh \
  systemd.journald.forward_to_console=1 systemd.run_success_action=poweroff systemd.run_failure_action=poweroff \
  >"${exchange}/console.log" 2>&1
status=$?
cat "${exchange}/results" 2>/dev/null
if [ ${status} -ne 0 ] || ! grep -q '^done$' "${exchange}/results" 2>/dev/null; then
  echo "--- journal of loophost:"; cat "${exchange}/journal.txt" 2>/dev/null
  tail -n 30 "${exchange}/console.log"; echo "TEST FAILED: the container did not finish (exit ${status})"; exit 1
fi
if grep -q '^FAIL' "${exchange}/results"; then
  echo "--- journal of loophost:"; cat "${exchange}/journal.txt" 2>/dev/null
  echo "TEST FAILED"; exit 1
fi
echo "site test: $(grep -c '^ok ' "${exchange}/results") ok, no FAIL"
