#!/usr/bin/env bash
# loophost as a user runs it (`loophost run --config FILE`, history in
# SQLite on disk) with N loop devices in mode 1 against one bacnet_sim per
# 100 devices, one row per N:
#   bash tools/bench/loophost_scale.sh [--build DIR] [--seconds S]
#        [--keep-raw PERIOD] [--prefill ROWS] N...
# (default build/default, a window of 60 s after 10 s of start-up, N 1000
# 3000 10000 20000). `--keep-raw` sets `history_keep_raw` (a build before
# retention refuses the key). `--prefill` first stores ROWS old entries
# (copies of one real entry, stored two days back, ids below every new
# one) so that with `--keep-raw 1d` the writer deletes a batch between
# its commits all through the window; a build without retention gets the
# same database. Each row: the rows committed in the window against
# those due (one per device every 5 s), the cores loophost took (its
# utime + stime over the window), CPU per device (micro-cores), RSS,
# threads and descriptors at the window's end, the deviation of each
# device's interval from 5 s as its peer saw it (p50 / p99), and the time
# from SIGTERM to loophost's exit; then the old entries deleted in the
# window (from the lowest id left) and in the whole run (the stop's line).
#
# The peers' side: every simulator answers analog-input 22199 with its own
# clock (`--value 22199=ramp:0,1`, seconds since it started), so the
# difference of two consecutive rows of a device is the time between its
# two passes' first replies, as that simulator measured it.
#
# Limits that are not loophost's own (checked and printed first):
# - open files: one socket per device, plus the database and pipes; the
#   script raises its soft limit to the hard one, which must exceed N + 64
#   (`ulimit -Hn`, `LimitNOFILE=` in a unit, /etc/security/limits.conf);
# - ephemeral ports: one bound UDP port per device, from
#   net.ipv4.ip_local_port_range (28,232 by default), which the
#   simulators' ports share;
# - threads: one per device; the user's process limit (`ulimit -u`),
#   kernel.threads-max and kernel.pid_max (and a unit's `TasksMax=`) must
#   all exceed N plus what else runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/default
seconds=60
warm_up=10
keep_raw=""
prefill=0
counts=()
while (( $# > 0 )); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --keep-raw) keep_raw="$2"; shift 2 ;;
    --prefill) prefill="$2"; shift 2 ;;
    *) counts+=("$1"); shift ;;
  esac
done
(( ${#counts[@]} > 0 )) || counts=(1000 3000 10000 20000)
loophost="${build}/host_program/loophost"
simulator="${build}/simulator/bacnet_sim"
plugin="$(realpath "${build}/loop_device/zelk_loop_t_b.so")"
for file in "${loophost}" "${simulator}" "${plugin}"; do
  [[ -x "${file}" || -f "${file}" ]] || { echo "missing ${file}: build the default preset first" >&2; exit 2; }
done

ulimit -n "$(ulimit -Hn)"
read -r port_low port_high < /proc/sys/net/ipv4/ip_local_port_range
echo "limits: open files $(ulimit -n), ephemeral ports $(( port_high - port_low + 1 )), user processes $(ulimit -u), threads-max $(cat /proc/sys/kernel/threads-max), pid_max $(cat /proc/sys/kernel/pid_max); CPUs online $(nproc)"
ticks=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
status_field() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
query() { sqlite3 -cmd ".timeout 5000" "$1" "$2"; }

# ROWS copies of the first entry of a short run with one device, ids
# -ROWS to -1, data ids 0 to n - 1 in turn; where the schema has the
# instants (stored_seconds, record_seconds), each device's copies 5 s
# apart, its newest alone in an hour two days back, so that the open spans
# a device's first new entry reads back are one entry each.
prefill_history() {
  local dir="$1" address="$2" n="$3" rows="$4" pid try columns values
  local instant="$(( ($(date +%s) - 172800) / 3600 * 3600 )) - 5 * ((${rows} - k) / ${n})"
  printf '{"plugins": ["%s"], "working_directory": "%s", "history_db": "%s/history.db",\n "devices": [{"model": "zelk_loop_t_b", "data_id": 0, "peer_address": "%s", "settings": {"appSetting": {"b_mode": 1}}}]}\n' \
    "${plugin}" "${dir}" "${dir}" "${address}" > "${dir}/prefill.json"
  "${loophost}" run --config "${dir}/prefill.json" --reports /dev/null > "${dir}/prefill.out" 2>&1 &
  pid=$!
  for (( try = 0; try < 200; ++try )); do
    [[ -f "${dir}/history.db" ]] && (( $(query "${dir}/history.db" "SELECT count(*) FROM history;" 2>/dev/null || echo 0) > 0 )) && break
    sleep 0.1
  done
  kill -TERM "${pid}"
  wait "${pid}" || true
  columns="$(query "${dir}/history.db" "SELECT group_concat(name, ',') FROM pragma_table_info('history') WHERE name != 'id';")"
  values="$(query "${dir}/history.db" "SELECT group_concat(CASE name WHEN 'data_id' THEN 'k % ${n}'
      WHEN 'stored_seconds' THEN '${instant}' WHEN 'record_seconds' THEN '${instant}' ELSE name END, ',')
      FROM pragma_table_info('history') WHERE name != 'id';")"
  query "${dir}/history.db" "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ${rows})
      INSERT INTO history(id, ${columns}) SELECT k - ${rows} - 1, ${values} FROM n, (SELECT * FROM history ORDER BY id LIMIT 1);"
}

printf '%-7s %-22s %-6s %-12s %-9s %-8s %-7s %-20s %-16s %s\n' devices "rows stored / due" cores "us-core/dev" RSS threads fds "deviation p50 / p99" stop "deleted window / run"
for n in "${counts[@]}"; do
  if (( n + 64 > $(ulimit -n) || n >= port_high - port_low )); then
    echo "${n}: does not fit the limits above" >&2
    continue
  fi
  dir="$(mktemp -d "${TMPDIR:-/tmp}/loophost_scale.XXXXXX")"
  # Every device loads the signal dictionary from the working directory,
  # as in `loophost demo` and on a site.
  mkdir "${dir}/ini"
  cp host_program/examples/ini/zelk_loop_t_b.ini "${dir}/ini/"
  simulators=$(( (n + 99) / 100 ))
  sim_pids=()
  for (( k = 0; k < simulators; ++k )); do
    "${simulator}" --port 0 --value 22199=ramp:0,1 --duration 86400 > "${dir}/sim${k}.out" 2>&1 &
    sim_pids+=($!)
  done
  addresses=()
  for (( k = 0; k < simulators; ++k )); do
    for (( try = 0; try < 200; ++try )); do
      # The file may not be there yet: its simulator's shell opens it.
      address="$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "${dir}/sim${k}.out" 2> /dev/null || true)"
      [[ -n "${address}" ]] && break
      sleep 0.05
    done
    [[ -n "${address}" ]] || { echo "bacnet_sim ${k} did not start: $(cat "${dir}/sim${k}.out")" >&2; exit 1; }
    addresses+=("${address}")
  done
  (( prefill > 0 )) && prefill_history "${dir}" "${addresses[0]}" "${n}" "${prefill}"
  {
    printf '{"plugins": ["%s"], "working_directory": "%s", "history_db": "%s/history.db",%s\n "devices": [\n' \
      "${plugin}" "${dir}" "${dir}" "${keep_raw:+ \"history_keep_raw\": \"${keep_raw}\",}"
    for (( d = 0; d < n; ++d )); do
      (( d > 0 )) && printf ',\n'
      printf '  {"model": "zelk_loop_t_b", "data_id": %d, "peer_address": "%s", "settings": {"appSetting": {"b_mode": 1}}}' \
        "${d}" "${addresses[d % simulators]}"
    done
    printf '\n]}\n'
  } > "${dir}/config.json"

  "${loophost}" run --config "${dir}/config.json" --reports /dev/null > "${dir}/loophost.out" 2>&1 &
  host=$!
  sleep "${warm_up}"
  cpu_start=$(cpu_ticks "${host}")
  read -r first_id lowest_start <<< "$(query "${dir}/history.db" "SELECT coalesce(max(id), 0), coalesce(min(id), 0) FROM history;" | tr '|' ' ')"
  sleep "${seconds}"
  cpu_end=$(cpu_ticks "${host}")
  # Retention deletes only entries older than the window's.
  read -r rows_window lowest_end <<< "$(query "${dir}/history.db" "SELECT (SELECT count(*) FROM history WHERE id > ${first_id}), coalesce(min(id), 0) FROM history;" | tr '|' ' ')"
  rss=$(status_field "${host}" VmRSS)
  threads=$(status_field "${host}" Threads)
  fds=$(ls "/proc/${host}/fd" | wc -l)
  stop_start=$(date +%s.%N)
  kill -TERM "${host}"
  status=0
  wait "${host}" || status=$?
  stop_end=$(date +%s.%N)
  kill -TERM "${sim_pids[@]}" 2>/dev/null || true
  wait "${sim_pids[@]}" 2>/dev/null || true

  # Consecutive rows of a device after the window's start: |interval - 5 s|.
  deviation="$(sqlite3 -cmd ".timeout 5000" -separator ' ' "${dir}/history.db" \
      "SELECT data_id, ai_22199 FROM history WHERE id > ${first_id} ORDER BY data_id, id;" |
    awk '$1 == last { d = ($2 - previous - 5) * 1000; print (d < 0 ? -d : d) } { last = $1; previous = $2 }' |
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "none"; exit }
                                         p50 = int((NR + 1) / 2); p99 = int(NR * 0.99); if (p99 < 1) p99 = 1
                                         printf "%.1f / %.1f ms", v[p50], v[p99] }')"
  cores=$(awk -v t="$(( cpu_end - cpu_start ))" -v hz="${ticks}" -v s="${seconds}" 'BEGIN { printf "%.3f", t / hz / s }')
  deleted_run="$(sed -n 's/.*old entries deleted \([0-9]*\).*/\1/p' "${dir}/loophost.out")"
  printf '%-7s %-22s %-6s %-12s %-9s %-8s %-7s %-20s %-16s %s\n' "${n}" \
    "${rows_window} / $(( n * seconds / 5 ))" "${cores}" \
    "$(awk -v c="${cores}" -v n="${n}" 'BEGIN { printf "%.1f", c / n * 1e6 }')" \
    "$(awk -v k="${rss}" 'BEGIN { printf "%.1f MiB", k / 1024 }')" "${threads}" "${fds}" "${deviation}" \
    "$(awk -v a="${stop_start}" -v b="${stop_end}" 'BEGIN { printf "%.2f s", b - a }') (exit ${status})" \
    "$(( lowest_end < 0 || lowest_start < 0 ? (lowest_end < 0 ? lowest_end : 0) - lowest_start : 0 )) / ${deleted_run:--}"
  without_dictionary="$(grep -c 'ini not found' "${dir}/loophost.out" || true)"
  (( without_dictionary == 0 )) || echo "${n}: ${without_dictionary} device(s) without the signal dictionary" >&2
  rm -rf "${dir}"
done
