# Sourced by the set-up scripts: installs those of the given Debian packages
# that are not installed yet, unattended, apt's output going to the log.
source "$(dirname "${BASH_SOURCE[0]}")/quiet_step.sh"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive

apt_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  quiet_step "apt-get update" as_root apt-get update -q
  quiet_step "installing ${#missing[@]} Debian packages (${missing[*]:0:4}${missing[4]:+ ...})" \
    as_root apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
}
