# Sourced by the set-up and run scripts: runs a step with its output going to
# a log file, and tells one line per step; on failure the log's path and its
# last lines. The log: $ZELK_LOG, by default build/logs/<script>.log.
: "${ZELK_LOG:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs/$(basename "$0" .sh).log}"
mkdir -p "$(dirname "${ZELK_LOG}")"

# quiet_step "what it does" COMMAND...
quiet_step() {
  local what="$1" started=${SECONDS}
  shift
  echo "== $* ==" >>"${ZELK_LOG}"
  if [ -t 1 ]; then printf '%s ...' "${what}"; fi
  local status=0
  "$@" >>"${ZELK_LOG}" 2>&1 || status=$?
  if [ ${status} -eq 0 ]; then
    if [ -t 1 ]; then printf '\r\033[K%s: done (%ss)\n' "${what}" $((SECONDS - started))
    else echo "${what}: done ($((SECONDS - started))s)"; fi
    return 0
  fi
  [ -t 1 ] && echo
  echo "${what}: FAILED (exit ${status}); the whole output is in ${ZELK_LOG}; its end:" >&2
  tail -n 15 "${ZELK_LOG}" >&2
  return "${status}"
}

# quiet_build "what it does" COMMAND...: quiet_step for a ninja build; on a
# terminal the line shows ninja's progress ("[12/80]") while it builds.
quiet_build() {
  local what="$1"
  shift
  if [ ! -t 1 ]; then
    quiet_step "${what}" "$@"
    return
  fi
  quiet_step "${what}" _with_progress "${what}" "$@"
}

_with_progress() {
  local what="$1" line
  shift
  "$@" 2>&1 | while IFS= read -r line; do
    echo "${line}"
    if [[ "${line}" =~ ^\[([0-9]+/[0-9]+)\] ]]; then printf '\r%s ... [%s]' "${what}" "${BASH_REMATCH[1]}" >/dev/tty; fi
  done
  return "${PIPESTATUS[0]}"
}
