# Sourced by a run script: "timed_step NAME COMMAND..." runs a step and
# keeps its wall time; when the script exits, passed or failed, a table of
# the steps (the one that failed marked) is printed.
_step_names=() _step_seconds=() _step_failed=""

timed_step() {
  local name="$1" started=${SECONDS} status=0
  shift
  "$@" || status=$?
  _step_names+=("${name}")
  _step_seconds+=($((SECONDS - started)))
  [ ${status} -eq 0 ] || _step_failed="${name}"
  return ${status}
}

_print_step_times() {
  local i
  [ ${#_step_names[@]} -gt 0 ] || return 0
  echo
  printf '%-32s %8s\n' step seconds
  for i in "${!_step_names[@]}"; do
    printf '%-32s %8d%s\n' "${_step_names[i]}" "${_step_seconds[i]}" \
      "$([ "${_step_names[i]}" = "${_step_failed}" ] && echo '  FAILED')"
  done
  printf '%-32s %8d\n' "total" "${SECONDS}"
}
trap _print_step_times EXIT
