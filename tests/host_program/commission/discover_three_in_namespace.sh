#!/usr/bin/env bash
# loophost discover broadcasting to three simulated devices on 127.0.0.2 to
# 127.0.0.4 and through a fourth as BBMD (a fifth refusing, a sixth
# forwarding the I-Am of a seventh behind it, and I-Ams from addresses no
# device can have), and loophost probe of one of them, of the fourth with a
# missing, an out-of-service and an unreliable input, and of the seventh
# through the BBMD, in a network namespace of this test's own (only its lo).
#   discover_three_in_namespace.sh LOOPHOST BACNET_SIM
set -euo pipefail
loophost=$1
sim=$2
if [ "${IN_NAMESPACE:-}" != 1 ]; then
  for namespace in "unshare -n" "unshare -rn"; do
    if $namespace true 2>/dev/null; then
      exec env IN_NAMESPACE=1 $namespace "$0" "$@"
    fi
  done
  echo "no network namespace to be had (unshare -n, unshare -rn)" >&2
  exit 1
fi
ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for n in 2 3 4; do
  "$sim" --bind 127.0.0.$n --port 47808 --broadcast 127.255.255.255 --device-instance 10$n \
    --vendor-id 26$n --duration 20 >"$work/sim$n.out" 2>&1 &
  pids+=($!)
done
# Unicast only: not part of the discovery.
"$sim" --bind 127.0.0.5 --port 47808 --device-instance 200 --missing 22208 --out-of-service 22202 \
  --reliability 22205=over-range --duration 20 >"$work/sim5.out" 2>&1 &
pids+=($!)
"$sim" --bind 127.0.0.6 --port 47808 --device-instance 300 --refuse-foreign-devices --duration 20 \
  >"$work/sim6.out" 2>&1 &
pids+=($!)
"$sim" --bind 127.0.0.7 --port 47808 --device-instance 500 --forward-i-am 400=127.0.0.8 \
  --forward-i-am 401=0.0.0.0:47808 --forward-i-am 402=127.255.255.255:47808 \
  --forward-i-am 403=224.0.0.1:47808 --forward-i-am 404=127.0.0.8:0 --duration 20 \
  >"$work/sim7.out" 2>&1 &
pids+=($!)
"$sim" --bind 127.0.0.8 --port 47808 --device-instance 400 --name "22199=Behind the BBMD" \
  --duration 20 >"$work/sim8.out" 2>&1 &
pids+=($!)
# Bounded wait for the seven to listen.
for _ in $(seq 100); do
  [ "$(cat "$work"/sim*.out | grep -c listening)" = 7 ] && break
  sleep 0.02
done
[ "$(cat "$work"/sim*.out | grep -c listening)" = 7 ] || { cat "$work"/sim*.out; exit 1; }

fail() { echo "FAIL: $1"; echo "$2"; exit 1; }
# run_loophost ARGUMENTS...: loophost's exit status in $code, its output
# (both streams) in $out, without ending the script.
run_loophost() {
  code=0
  out=$("$loophost" "$@" 2>&1) || code=$?
}
out=$("$loophost" discover --address 127.0.0.1 --seconds 1)
echo "$out"
for n in 2 3 4; do
  grep -qx "device 10$n  127.0.0.$n:47808  vendor 26$n  max-apdu 1476  no-segmentation" <<<"$out" ||
    fail "device 10$n not listed" "$out"
done
grep -qx "3 device(s), 0 malformed datagram(s)" <<<"$out" || fail "not three devices" "$out"

out=$("$loophost" discover --address 127.0.0.1 --seconds 1 --low 103 --high 104 --json)
echo "$out"
python3 -c '
import json, sys
found = json.loads(sys.argv[1])
assert [d["device_instance"] for d in found["devices"]] == [103, 104], found
assert found["devices"][0]["address"] == "127.0.0.3:47808", found
' "$out" || fail "the ranged JSON" "$out"

run_loophost discover --address 127.0.0.1 --seconds 1 --low 1 --high 5
[ "$code" = 1 ] || fail "no device found should exit 1, not $code" "$out"
out=$("$loophost" discover --address 127.0.0.1 --bbmd 127.0.0.5:47808 --ttl 30 --seconds 1) ||
  fail "discovery through the BBMD should exit 0" "$out"
grep -qx "device 200  127.0.0.5:47808  vendor 0  max-apdu 1476  no-segmentation" <<<"$out" ||
  fail "device 200 through its BBMD" "$out"

# The BBMD forwards the I-Am of device 400: it is listed at its own address;
# the four from addresses no device can have are counted as malformed.
out=$("$loophost" discover --address 127.0.0.1 --bbmd 127.0.0.7:47808 --seconds 1) ||
  fail "discovery through the forwarding BBMD should exit 0" "$out"
echo "$out"
grep -qx "device 400  127.0.0.8:47808  vendor 0  max-apdu 1476  no-segmentation" <<<"$out" ||
  fail "device 400 behind its BBMD" "$out"
grep -qx "device 500  127.0.0.7:47808  vendor 0  max-apdu 1476  no-segmentation" <<<"$out" ||
  fail "the BBMD's own device 500" "$out"
grep -qx "2 device(s), 4 malformed datagram(s)" <<<"$out" || fail "the refused sources" "$out"

run_loophost discover --address 127.0.0.1 --bbmd 127.0.0.6:47808 --seconds 1
[ "$code" = 1 ] || fail "a refused registration should exit 1, not $code" "$out"
grep -qx "loophost: the BBMD 127.0.0.6:47808 refused the registration (register-foreign-device-nak)" \
  <<<"$out" || fail "the refusal" "$out"

out=$("$loophost" probe 127.0.0.2) || fail "probe of a sound device should exit 0" "$out"
echo "$out"
[ "$(grep -c '  in service  ' <<<"$out")" = 7 ] || fail "seven inputs in service" "$out"
grep -q "^AI 22199   in service .* Supply temperature .* °C .* no-fault-detected .* -$" <<<"$out" ||
  fail "AI 22199's line" "$out"

run_loophost probe 127.0.0.5:47808
echo "$out"
[ "$code" = 1 ] || fail "probe with faulty inputs should exit 1, not $code" "$out"
grep -q "^AI 22202   out of service " <<<"$out" || fail "out of service" "$out"
grep -q "^AI 22205   unreliable (over-range) " <<<"$out" || fail "unreliable" "$out"
grep -q "^AI 22208   missing (object unknown-object) " <<<"$out" || fail "missing" "$out"
out=$("$loophost" probe device:104 --address 127.0.0.1) || fail "probe by instance should exit 0" "$out"
grep -qx "device 104 is at 127.0.0.4:47808" <<<"$out" || fail "device 104's address" "$out"
grep -qx "probe of 127.0.0.4:47808" <<<"$out" || fail "probe of device 104" "$out"
# Device 200 hears no broadcast: only a Who-Is sent to its address finds it.
run_loophost probe device:200 --address 127.0.0.1 --to 127.0.0.5:47808 --seconds 1
[ "$code" = 1 ] || fail "probe of device 200 with faulty inputs should exit 1, not $code" "$out"
grep -qx "device 200 is at 127.0.0.5:47808" <<<"$out" || fail "device 200 found through --to" "$out"
grep -q "^AI 22202   out of service " <<<"$out" || fail "device 200 probed" "$out"
# No broadcast besides: device 104 is not at 127.0.0.5.
run_loophost probe device:104 --address 127.0.0.1 --to 127.0.0.5:47808 --seconds 1
[ "$code" = 1 ] || fail "probe of device 104 at another's address should exit 1, not $code" "$out"
grep -qx "loophost: device 104 did not answer Who-Is within 1 s" <<<"$out" || fail "unicast only" "$out"
out=$("$loophost" probe device:103 --address 127.0.0.1 --json) || fail "probe by instance, JSON" "$out"
python3 -c '
import json, sys
probe = json.loads(sys.argv[1])
assert probe["peer"] == "127.0.0.3:47808", probe
assert [i["verdict"] for i in probe["inputs"]] == ["in service"] * 7, probe
assert probe["inputs"][0]["object_name"] == "Supply temperature", probe
' "$out" || fail "the probe's JSON" "$out"
out=$("$loophost" probe device:400 --address 127.0.0.1 --bbmd 127.0.0.7:47808 --ttl 30) ||
  fail "probe of the device behind the BBMD should exit 0" "$out"
echo "$out"
grep -qx "device 400 is at 127.0.0.8:47808" <<<"$out" || fail "device 400's address" "$out"
grep -q "^AI 22199   in service .* Behind the BBMD " <<<"$out" || fail "read from device 400 itself" "$out"
run_loophost probe device:401 --address 127.0.0.1 --bbmd 127.0.0.7:47808 --seconds 1
[ "$code" = 1 ] || fail "probe of a device forwarded from 0.0.0.0 should exit 1, not $code" "$out"
grep -qx "loophost: device 401 did not answer Who-Is within 1 s" <<<"$out" || fail "0.0.0.0 bound" "$out"
run_loophost probe 127.0.0.8 --bbmd 127.0.0.7:47808
[ "$code" = 2 ] || fail "--bbmd without device:INSTANCE should exit 2, not $code" "$out"

run_loophost probe device:999 --address 127.0.0.1 --seconds 1
[ "$code" = 1 ] || fail "probe of an absent device should exit 1, not $code" "$out"
grep -qx "loophost: device 999 did not answer Who-Is within 1 s" <<<"$out" || fail "absent device" "$out"
echo "discovery and probe in the namespace: as expected"
