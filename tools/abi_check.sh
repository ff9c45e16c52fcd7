#!/usr/bin/env bash
# The plug-in's binary interface, checked against the built file of this
# build (native or cross):
#  - ELF class, byte order, type, machine, header flags and build attributes
#    (for armhf: ARM, EABI5, hard-float, VFP register arguments);
#  - NEEDED: only the C/C++ toolchain's runtime (no jsoncpp, Boost or host
#    library, nor anything else);
#  - the record's size, member offsets and member types, from the plug-in's
#    own debug information;
#  - the boundary with the host process: tools/boundary_probe.cpp built as
#    the plug-in is (the C library's default 32-bit time_t on armhf) and as
#    the host runtime is (_TIME_BITS=64);
#    every type the probe reaches must have the same layout and operations in
#    both, so no time_t, off_t, timespec or stat crosses between them;
#  - so-name, exported dynamic symbols and the device's virtual slot order:
#    the plug-in tests PluginFile.* and PluginSlotOrder.* hold those checks;
#    this runs them (through the emulator, for a cross build) so that the one
#    check covers the whole interface.
#
# abi_check.sh --readelf READELF --plugin FILE --class ELF32|ELF64
#              --machine "MACHINE" [--flag "TEXT"]... [--attribute "TEXT"]...
#              [--boundary PLUGIN_SIDE_PROBE HOST_SIDE_PROBE]
#              -- [EMULATOR...] PLUGIN_TESTS
set -uo pipefail

readelf=readelf plugin="" class="" machine="" flags=() attributes=() boundary=()
while [ $# -gt 0 ]; do
  case "$1" in
    --readelf) readelf="$2"; shift 2 ;;
    --plugin) plugin="$2"; shift 2 ;;
    --class) class="$2"; shift 2 ;;
    --machine) machine="$2"; shift 2 ;;
    --flag) flags+=("$2"); shift 2 ;;
    --attribute) attributes+=("$2"); shift 2 ;;
    --boundary) boundary=("$2" "$3"); shift 3 ;;
    --unknown-target)
      echo "ABI CHECK FAILED: no expected ABI for processor '$2'; add it to tools/CMakeLists.txt"
      exit 1 ;;
    --) shift; break ;;
    *) echo "abi_check.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
tests=("$@")

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Exact field of `readelf -h`, e.g. field "Machine".
header_field() { sed -n "s/^ *$1: *//p" <<<"${header}" | head -n 1; }

if [ ! -f "${plugin}" ] || ! header=$("${readelf}" -h "${plugin}" 2>&1); then
  echo "ABI CHECK FAILED: cannot read ${plugin} as ELF: ${header:-missing}"
  exit 1
fi
echo "ABI check of ${plugin}"

check_field() {
  local field="$1" expected="$2" actual
  actual=$(header_field "${field}")
  if [ "${actual}" = "${expected}" ]; then pass "${field}: ${actual}"
  else fail "${field} is '${actual}', expected '${expected}'"; fi
}
check_field Class "${class}"
check_field Data "2's complement, little endian"
check_field Type "DYN (Shared object file)"
check_field Machine "${machine}"

header_flags=$(header_field Flags)
for flag in "${flags[@]}"; do
  if [[ ", ${header_flags}," == *", ${flag},"* ]]; then pass "flag: ${flag}"
  else fail "flags '${header_flags}' lack '${flag}'"; fi
done

if [ ${#attributes[@]} -gt 0 ]; then
  attribute_text=$("${readelf}" -A "${plugin}")
  for attribute in "${attributes[@]}"; do
    if grep -qxF "  ${attribute}" <<<"${attribute_text}"; then pass "attribute: ${attribute}"
    else fail "build attributes lack '${attribute}'"; fi
  done
fi

# The toolchain's runtime only; anything else would have to be provided by
# every host that loads the plug-in.
mapfile -t allowed_needed < <(grep -v '^#' "$(dirname "$0")/../host_interface/plugin_needed_libraries.txt")
needed=$("${readelf}" -d "${plugin}" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]/\1/p')
if [ -z "${needed}" ]; then fail "no NEEDED entries at all (not a dynamically linked C++ library?)"; fi
while read -r library; do
  [ -n "${library}" ] || continue
  allowed=0
  for pattern in "${allowed_needed[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob
    [[ "${library}" == ${pattern} ]] && allowed=1
  done
  if [ ${allowed} -eq 1 ]; then pass "NEEDED ${library}"
  else fail "NEEDED ${library}: the loading process provides that, the plug-in must not name it"; fi
done <<<"${needed}"

# Record layout, as the plug-in itself was compiled.
expected_layout="zelk_loop_t_b_Data_t size 39
zelk_loop_t_b_Data_t.id offset 0 type unsigned int size 4
zelk_loop_t_b_Data_t.values offset 4 type float[7] size 28
zelk_loop_t_b_Data_t.time offset 32 type TTime size 7"
layouts=$("${readelf}" --debug-dump=info "${plugin}" 2>/dev/null |
  awk -v record=zelk_loop_t_b_Data_t -f "$(dirname "$0")/record_layout.awk")
if [ -z "${layouts}" ]; then
  fail "no debug information on zelk_loop_t_b_Data_t in the plug-in (build with -g, as every preset does)"
else
  # Every definition (one per translation unit that uses it) must agree.
  definitions=$(grep -c '^zelk_loop_t_b_Data_t size ' <<<"${layouts}")
  while read -r line; do
    if grep -qxF "${line}" <<<"${expected_layout}"; then :; else fail "record: ${line}"; fi
  done <<<"${layouts}"
  while read -r line; do
    count=$(grep -cxF "${line}" <<<"${layouts}")
    if [ "${count}" -eq "${definitions}" ]; then pass "record: ${line}"
    else fail "record: '${line}' missing from $((definitions - count)) of ${definitions} definitions"; fi
  done <<<"${expected_layout}"
fi

# The boundary's types, as each side of it was compiled.
if [ ${#boundary[@]} -eq 2 ]; then
  boundary_layout() {
    "${readelf}" --debug-dump=info "$1" 2>/dev/null |
      awk -v root=BoundaryTypes -f "$(dirname "$0")/record_layout.awk" | sort
  }
  plugin_side=$(boundary_layout "${boundary[0]}")
  host_side=$(boundary_layout "${boundary[1]}")
  if [ -z "${plugin_side}" ] || [ -z "${host_side}" ]; then
    fail "no debug information on BoundaryTypes in ${boundary[*]}"
  elif differences=$(diff <(echo "${plugin_side}") <(echo "${host_side}")); then
    pass "boundary: every type the same with the plug-in's and the host's time_t and off_t"
  else
    while read -r line; do fail "boundary differs: ${line}"; done < <(grep '^[<>]' <<<"${differences}")
  fi
fi

# So-name, exports and slot order, from the plug-in tests.
if [ ${#tests[@]} -eq 0 ]; then
  fail "no plug-in test binary given"
else
  output=$("${tests[@]}" --gtest_filter='PluginFile.*:PluginSlotOrder.*' --gtest_color=no 2>&1)
  status=$?
  if [ ${status} -ne 0 ]; then
    echo "${output}"
    fail "plug-in file and slot order tests failed (exit ${status})"
  fi
  for suite in "PluginFile:so-name, NEEDED, exports" "PluginSlotOrder:virtual slot order"; do
    ran=$(grep -c "^\[       OK \] ${suite%%:*}\." <<<"${output}")
    if [ "${ran}" -eq 0 ]; then fail "no ${suite%%:*} test passed (renamed or filtered out?)"
    elif [ ${status} -eq 0 ]; then pass "${suite%%:*} tests: ${suite#*:}"; fi
  done
fi

if [ ${failures} -ne 0 ]; then
  echo "ABI CHECK FAILED: ${failures} problem(s) in ${plugin}"
  exit 1
fi
echo "ABI check passed: ${plugin}"
