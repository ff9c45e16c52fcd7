#!/usr/bin/env bash
# Fault bench: loophost with many loop devices against bacnet_sim inside a
# network namespace of its own (unshare -n; only its lo, 127.0.0.1), with
# nftables dropping a share of the UDP datagrams at random in both
# directions (on the input hook: a drop on the output hook would make the
# sender's sendto fail instead of losing the datagram) and the simulator
# sending some replies late, twice, corrupted or from another port. Midway
# the simulator is stopped and started again.
#
# For every loss and retry count it prints one row:
#   passes   passes that ended before the restart (a round or a failed read)
#   rounds   of those, the ones that delivered a round
#   share    rounds / passes
#   p50 p99  pass time (its reads' waits), from the status file's histogram
#   recovered  devices that delivered again after the restart, and the median
#              and longest time from the restart to their next round
#   dups     rounds stored twice (same device and record time)
#   lost     reported rounds missing from the history
#
#   bash tools/fault_bench.sh                  # the table: loss 0 1 5 10 %, retries 0 1 3
#   bash tools/fault_bench.sh --ci             # 5 % loss, 3 retries, 400 devices, 30 s; fails below the goal
#   options: --build DIR --devices N --seconds S --loss "0 5" --retries "0 3"
#            --timeout-ms T --sim-faults SPEC --goal PERCENT
#            --keep (leave the run's files: configuration, logs, status files, history)
# Exit status 1 when a row with retries 3 and loss up to 5 % delivers less
# than the goal (99.5 %) or leaves a device that does not deliver again on
# its next pass after the restart, or when any row stores a round twice or
# misses a reported round in the history.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

build=build/default
devices=200
seconds=40
losses="0 1 5 10"
retries_list="0 1 3"
timeout_ms=200
sim_faults="late=0.25,duplicate=0.25,corrupt=0.25,foreign=0.25"
goal=99.5
port=47808
keep=

while [ $# -gt 0 ]; do
  case "$1" in
    --ci) losses=5 retries_list=3 seconds=30 devices=400 ;;
    --build) build=$2; shift ;;
    --devices) devices=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --loss) losses=$2; shift ;;
    --retries) retries_list=$2; shift ;;
    --timeout-ms) timeout_ms=$2; shift ;;
    --sim-faults) sim_faults=$2; shift ;;
    --goal) goal=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "fault_bench: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "fault_bench: $*" >&2; exit 1; }

if [ -z "${FAULT_BENCH_NAMESPACE:-}" ]; then
  command -v nft >/dev/null || fail "nft is missing: install nftables (bash tools/setup_debian.sh)"
  command -v ip >/dev/null || fail "ip is missing: install iproute2 (bash tools/setup_debian.sh)"
  for program in host_program/loophost simulator/bacnet_sim loop_device/zelk_loop_t_b.so; do
    [ -e "$build/$program" ] || fail "$build/$program is missing: build first (cmake --build --preset default)"
  done
  # As root a network namespace; otherwise one inside a user namespace, where permitted.
  if why=$(unshare -n true 2>&1); then
    namespace=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    namespace=(unshare -rn)
  else
    fail "cannot create a network namespace here (unshare -n: ${why:-not permitted});" \
      "the bench runs only where it may (as root, or with user namespaces allowed)"
  fi
  FAULT_BENCH_NAMESPACE=1 exec "${namespace[@]}" bash "$0" --build "$build" --devices "$devices" \
    --seconds "$seconds" --loss "$losses" --retries "$retries_list" --timeout-ms "$timeout_ms" \
    --sim-faults "$sim_faults" --goal "$goal" ${keep:+--keep}
fi

# Inside the namespace from here on: nothing leaves it.
ip link set lo up
build=$(cd "$build" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/fault-bench-XXXXXX")
sim_pid=
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "$keep" ]; then echo "fault bench: files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

set_loss() {
  nft flush ruleset
  [ "$1" -eq 0 ] && return 0
  nft -f - <<EOF
table inet fault_bench {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport $port numgen random mod 100 < $1 drop
    udp sport $port numgen random mod 100 < $1 drop
  }
}
EOF
}

start_simulator() {
  "$build/simulator/bacnet_sim" --port "$port" --faults "$sim_faults" \
    --late-ms $((timeout_ms * 2)) >"$1" 2>&1 &
  sim_pid=$!
  local i
  for i in $(seq 100); do
    grep -qs "listening" "$1" && return 0
    kill -0 "$sim_pid" 2>/dev/null || fail "bacnet_sim did not start: $(cat "$1")"
    sleep 0.05
  done
  fail "bacnet_sim did not start in 5 s"
}

write_config() {  # dir retries
  local i sep=
  {
    echo "{\"plugins\": [\"$build/loop_device/zelk_loop_t_b.so\"],"
    echo " \"working_directory\": \"$1\", \"history_db\": \"$1/history.db\","
    echo " \"status_file\": \"$1/status.prom\","
    echo " \"bacnet\": {\"timeout_ms\": $timeout_ms, \"retries\": $2},"
    echo " \"devices\": ["
    for i in $(seq "$devices"); do
      echo "$sep{\"model\": \"zelk_loop_t_b\", \"data_id\": $i, \"peer_address\": \"127.0.0.1:$port\"}"
      sep=,
    done
    echo "]}"
  } >"$1/config.json"
}

# Sums of a status file: passes ended, rounds, and the pass-time quantiles.
status_figures() {
  awk '
    /^loophost_device_rounds_total\{/ { rounds += $2 }
    /^loophost_device_failed_reads_total\{/ { failed += $2 }
    /^loophost_device_pass_duration_seconds_bucket\{/ {
      match($0, /le="[^"]*"/); le = substr($0, RSTART + 4, RLENGTH - 5)
      if (!(le in count)) { order[++n] = le }
      count[le] += $2
    }
    function quantile(q,   total, rank, i, prev_le, prev_count, le) {
      total = count["+Inf"]; if (total == 0) return "-"
      rank = q * total; prev_le = 0; prev_count = 0
      for (i = 1; i <= n; ++i) {
        le = order[i]
        if (count[le] >= rank) {
          if (le == "+Inf") return ">" prev_le "s"
          # Linear within the bucket, as histogram_quantile does.
          return sprintf("%.3fs", prev_le + (le - prev_le) * (rank - prev_count) / (count[le] - prev_count))
        }
        prev_le = le; prev_count = count[le]
      }
    }
    END { printf "%d %d %s %s\n", rounds + failed, rounds, quantile(0.5), quantile(0.99) }
  ' "$1"
}

# Per device, the first report after the restart: "recovered/total median max".
recovery_figures() {  # stamped-output restart-time
  awk -v restart="$2" -v devices="$devices" '
    $2 == "report" && $1 > restart {
      match($0, /"data_id":[0-9]+/); id = substr($0, RSTART + 10, RLENGTH - 10)
      if (!(id in first)) { first[id] = $1 - restart; times[++n] = $1 - restart }
    }
    END {
      if (n == 0) { printf "0/%d - -\n", devices; exit }
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
        if (times[j] < times[i]) { t = times[i]; times[i] = times[j]; times[j] = t }
      printf "%d/%d %.2fs %.2fs\n", n, devices, times[int((n + 1) / 2)], times[n]
    }
  ' "$1"
}

# "duplicates lost": rounds stored twice, and reported rounds not stored.
history_figures() {  # dir stamped-output
  "$build/host_program/loophost" history --db "$1/history.db" --csv - >"$1/history.csv"
  awk -F, 'NR > 1 { stored[$2]++; if (seen[$2 "," $4]++) dups++ }
    END { for (id in stored) print "stored", id, stored[id]; print "dups", dups + 0 }' \
    "$1/history.csv" >"$1/history.counts"
  awk '$2 == "report" { match($0, /"data_id":[0-9]+/); print "reported", substr($0, RSTART + 10, RLENGTH - 10) }' \
    "$2" | sort | uniq -c | awk '{ print $2, $3, $1 }' >>"$1/history.counts"
  awk '$1 == "dups" { dups = $2 } $1 == "stored" { stored[$2] = $3 } $1 == "reported" { reported[$2] = $3 }
    END { for (id in reported) if (reported[id] > stored[id]) lost += reported[id] - stored[id]
          printf "%d %d\n", dups, lost + 0 }' "$1/history.counts"
}

# Each line of standard input with the time it came (perl: bash reads a pipe one byte at a time).
stamp() { perl -MTime::HiRes=time -ne 'printf "%.6f %s", time, $_'; }

echo "fault bench: $devices loop devices, $seconds s per row, BACnet timeout $timeout_ms ms," \
  "simulator faults $sim_faults, restart at half time"
printf '%-5s %-7s %7s %7s %8s %8s %8s %-24s %4s %4s\n' loss retries passes rounds share p50 p99 \
  "recovered median max" dups lost
status=0
half=$((seconds / 2))
for loss in $losses; do
  for retries in $retries_list; do
    dir="$work/loss$loss-retries$retries"
    mkdir -p "$dir"
    set_loss "$loss"
    write_config "$dir" "$retries"
    start_simulator "$dir/sim1.log"
    mkfifo "$dir/out.fifo"
    stamp <"$dir/out.fifo" >"$dir/out.log" &
    stamp_pid=$!
    "$build/host_program/loophost" run --config "$dir/config.json" >"$dir/out.fifo" 2>"$dir/err.log" &
    host_pid=$!
    sleep "$half"
    cp "$dir/status.prom" "$dir/before-restart.prom"
    kill "$sim_pid"
    wait "$sim_pid" || true
    start_simulator "$dir/sim2.log"
    restart=$EPOCHREALTIME
    sleep $((seconds - half))
    kill -TERM "$host_pid"
    wait "$host_pid" || true
    host_pid=
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=
    wait "$stamp_pid"  # its last lines are in out.log
    read -r passes rounds p50 p99 < <(status_figures "$dir/before-restart.prom")
    read -r recovered median longest < <(recovery_figures "$dir/out.log" "$restart")
    read -r dups lost < <(history_figures "$dir" "$dir/out.log")
    share=$(awk -v r="$rounds" -v p="$passes" 'BEGIN { if (p == 0) print "-"; else printf "%.2f%%", 100 * r / p }')
    printf '%-5s %-7s %7s %7s %8s %8s %8s %-24s %4s %4s\n' "$loss%" "$retries" "$passes" "$rounds" \
      "$share" "$p50" "$p99" "$recovered $median $longest" "$dups" "$lost"
    if [ "$retries" -ge 3 ] && [ "$loss" -le 5 ] &&
      ! awk -v r="$rounds" -v p="$passes" -v g="$goal" 'BEGIN { exit !(p > 0 && 100 * r / p >= g) }'; then
      echo "fault_bench: FAIL: $share of passes delivered at $loss% loss with $retries retries, goal $goal%" >&2
      status=1
    fi
    # The next pass starts within the 5 s pause and takes at most seven reads' waits.
    next_pass=$(awk -v t="$timeout_ms" -v r="$retries" 'BEGIN { print 5 + 7 * t * (r + 1) / 1000 }')
    if [ "$retries" -ge 3 ] && [ "$loss" -le 5 ] && { [ "${recovered%/*}" != "$devices" ] ||
      ! awk -v l="${longest%s}" -v n="$next_pass" 'BEGIN { exit !(l <= n) }'; }; then
      echo "fault_bench: FAIL: $recovered devices delivered again after the restart, the last" \
        "after $longest (its next pass: within ${next_pass}s)" >&2
      status=1
    fi
    if [ "$dups" != 0 ] || [ "$lost" != 0 ]; then
      echo "fault_bench: FAIL: $dups rounds stored twice, $lost reported rounds not in the history" >&2
      status=1
    fi
  done
done
nft flush ruleset
[ "$status" -eq 0 ] && echo "fault bench: every goal met" || echo "fault bench: goals missed" >&2
exit "$status"
