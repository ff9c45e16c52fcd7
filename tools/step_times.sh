# Sourced by a run script: "timed_step NAME COMMAND..." runs a step and
# keeps its wall time; when the script exits, passed, failed or stopped, a
# table of the steps is printed (the one that failed marked, and one that
# was still running when the script was stopped).
_step_names=() _step_seconds=() _step_failed="" _step_running="" _step_started=0

timed_step() {
  local status=0
  _step_running="$1" _step_started=${SECONDS}
  shift
  "$@" || status=$?
  _step_names+=("${_step_running}")
  _step_seconds+=($((SECONDS - _step_started)))
  [ ${status} -eq 0 ] || _step_failed="${_step_running}"
  _step_running=""
  return ${status}
}

_print_step_times() {
  local i
  [ ${#_step_names[@]} -gt 0 ] || [ -n "${_step_running}" ] || return 0
  echo
  printf '%-32s %8s\n' step seconds
  for i in "${!_step_names[@]}"; do
    printf '%-32s %8d%s\n' "${_step_names[i]}" "${_step_seconds[i]}" \
      "$([ "${_step_names[i]}" = "${_step_failed}" ] && echo '  FAILED')"
  done
  if [ -n "${_step_running}" ]; then
    printf '%-32s %8d  STOPPED\n' "${_step_running}" $((SECONDS - _step_started))
  fi
  printf '%-32s %8d\n' "total" "${SECONDS}"
}
trap _print_step_times EXIT
