#!/usr/bin/env bash
# What is installed, tested from outside the build tree: installs the build
# into a temporary prefix and makes its Debian packages, unpacks each with
# dpkg-deb -x (never installs them), checks the packages' architecture,
# dependencies, documents, manual pages, maintainer scripts and unit, the
# hardening of every installed binary and the installed plug-in against the
# built one, and runs the installed loophost (demo, check, and a PostgreSQL
# URI, which loads its module) with the build tree hidden.
#
# installed_tree_test.sh --build DIR --arch amd64|armhf --readelf READELF
#                        [--hardening "relro bindnow stack-protector|host-stack-protector fortify"]
#                        [-- EMULATOR...]
set -uo pipefail

build="" arch="" readelf=readelf hardening=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --arch) arch="$2"; shift 2 ;;
    --readelf) readelf="$2"; shift 2 ;;
    --hardening) hardening="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "installed_tree_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
emulator=("$@")
build=$(cd "${build}" && pwd)
tools=$(cd "$(dirname "$0")" && pwd)

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
cd "${work}"

if cmake --install "${build}" --prefix "${work}/prefix" >install.log 2>&1; then pass "cmake --install"
else cat install.log; fail "cmake --install"; fi
if (cd "${build}" && cpack -G DEB -B "${work}/debs") >cpack.log 2>&1; then pass "cpack -G DEB"
else cat cpack.log; echo "TEST FAILED"; exit 1; fi

# Every package unpacked on its own, and all of them into one tree.
declare -A unpacked
for deb in debs/*.deb; do
  name=$(dpkg-deb -f "${deb}" Package)
  dpkg-deb -x "${deb}" "pkg-${name}" && dpkg-deb -x "${deb}" root
  unpacked[${name}]="${deb}"
  echo "package ${name}:"
  (cd "pkg-${name}" && find . -type f -printf '  %p %s bytes\n' | sort)
done

depends_of() { dpkg-deb -f "${unpacked[$1]}" Depends; }
for name in zelk-loop-t-b loophost zelk-loop-t-b-dbg; do
  if [ -z "${unpacked[${name}]:-}" ]; then fail "no package ${name}"; continue; fi
  actual=$(dpkg-deb -f "${unpacked[${name}]}" Architecture)
  if [ "${actual}" = "${arch}" ]; then pass "${name}: Architecture ${actual}"
  else fail "${name}: Architecture ${actual}, expected ${arch}"; fi
done
# "needle" must (or, prefixed with !, must not) be among a package's dependencies.
check_depends() {
  local name="$1" needle
  shift
  for needle in "$@"; do
    if [[ "${needle}" == !* ]]; then
      if grep -q "${needle#!}" <<<"$(depends_of "${name}")"; then fail "${name} depends on ${needle#!}"
      else pass "${name}: no dependency on ${needle#!}"; fi
    elif grep -q "${needle}" <<<"$(depends_of "${name}")"; then pass "${name}: depends on ${needle}"
    else fail "${name}: Depends '$(depends_of "${name}")' lacks ${needle}"; fi
  done
}
check_depends zelk-loop-t-b "libc6 (>=" "libstdc++6 (>=" "!jsoncpp" "!sqlite" "!libpq" "!mosquitto" "!loophost"
check_depends loophost "zelk-loop-t-b (= " "libjsoncpp" "libsqlite3" "libpq5" "libmosquitto1" "libc6 (>=" "adduser" "procps"
check_depends zelk-loop-t-b-dbg "zelk-loop-t-b (= " "loophost (= "
# The README's package table names every dependency each package has (but
# the sanitizers' runtimes, which only a sanitizer build's packages need).
readme="${tools}/../README.md"
for name in zelk-loop-t-b loophost zelk-loop-t-b-dbg; do
  row=$(grep "^| \`${name}\` |" "${readme}" | awk -F' [|] ' '{ print $NF }')
  unnamed=$(depends_of "${name}" 2>/dev/null | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -Ev '^lib(a|l|t|ub)san[0-9]+$' |
            while read -r dependency; do grep -qw -- "${dependency}" <<<"${row}" || echo "${dependency}"; done)
  if [ -n "${row}" ] && [ -z "${unnamed}" ]; then pass "README's package table: every dependency of ${name}"
  else fail "README's package table, row of ${name} '${row}', lacks: ${unnamed}"; fi
done

# Debian policy: every package its copyright (DEP-5) and changelog, and a
# synopsis of its own.
for name in zelk-loop-t-b loophost zelk-loop-t-b-dbg; do
  doc=$(find "pkg-${name}" -type d -path "*/share/doc/${name}")
  if head -n 1 "${doc}/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' &&
     zcat "${doc}/changelog.gz" 2>/dev/null | head -n 1 | grep -q "^zelk-loop-t-b ($(dpkg-deb -f "${unpacked[${name}]:-/dev/null}" Version 2>/dev/null)) "; then
    pass "${name}: DEP-5 copyright and changelog of this version"
  else fail "${name}: no DEP-5 copyright or changelog.gz of the package's version in '${doc}'"; fi
done
synopses=$(for name in zelk-loop-t-b loophost zelk-loop-t-b-dbg; do
  dpkg-deb -f "${unpacked[${name}]:-/dev/null}" Description 2>/dev/null | head -n 1; done | sort -u | wc -l)
if [ "${synopses}" -eq 3 ]; then pass "three packages, three synopses"; else fail "the packages share synopses (${synopses} distinct)"; fi
maintainer=$(dpkg-deb -f "${unpacked[loophost]:-/dev/null}" Maintainer 2>/dev/null)
if [[ "${maintainer}" =~ ^[^@\<]+\ \<[^@\>]+@[a-z0-9-]+(\.[a-z0-9-]+)+\>$ ]] && [[ "${maintainer}" != *localhost* ]]; then
  pass "Maintainer: ${maintainer}"
else fail "Maintainer '${maintainer}' is no name with an address at a domain"; fi

# Maintainer scripts: debhelper's systemd snippets, run as dpkg would.
if dpkg-deb -e "${unpacked[loophost]:-/dev/null}" control-loophost 2>/dev/null &&
   output=$(bash "${tools}/maintainer_scripts_test.sh" control-loophost 2>&1); then
  echo "${output}"; pass "maintainer scripts: install keeps the service disabled, upgrade restarts, remove stops, purge removes the state"
else echo "${output:-}"; fail "maintainer scripts"; fi

# The plug-in package holds the plug-in and its documents, nothing else.
plugin_files=$(cd pkg-zelk-loop-t-b 2>/dev/null && find . -type f -not -path '*/share/doc/*')
if [ "$(wc -l <<<"${plugin_files}")" -eq 1 ] && [[ "${plugin_files}" == */zelk_loop_t_b/zelk_loop_t_b.so ]]; then
  pass "plug-in package: only ${plugin_files}"
else fail "plug-in package holds: ${plugin_files}"; fi

# The payloads' schemas, as the source holds them, in the prefix and the host package.
for tree in prefix pkg-loophost; do
  dir=$(find "${tree}" -type d -path '*/share/loophost/schema' | head -n 1)
  schemas=$(cd "${dir:-/nonexistent}" 2>/dev/null && ls | tr '\n' ' ')
  differ=$(diff -r "${tools}/../packaging/schema" "${dir:-/nonexistent}" 2>&1)
  if [ "${schemas}" = "alarm.schema.json health.schema.json report.schema.json status.schema.json " ] && [ -z "${differ}" ]; then
    pass "${dir}: ${schemas}"
  else fail "${tree}: the schemas '${schemas}' in '${dir}': ${differ}"; fi
done

# The installed plug-in (from the prefix and from the package) against the built one.
built="${build}/loop_device/zelk_loop_t_b.so"
interface() {
  echo "soname $("${readelf}" -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  "${readelf}" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/needed \1/p'
  "${readelf}" --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" { print "export " $8 }' | sort
}
expected_interface=$(interface "${built}")
installed_plugins=$(find prefix pkg-zelk-loop-t-b -name zelk_loop_t_b.so 2>/dev/null)
[ "$(wc -w <<<"${installed_plugins}")" -eq 2 ] || fail "installed plug-ins: '${installed_plugins}'"
for plugin in ${installed_plugins}; do
  sections=$("${readelf}" -S -W "${plugin}")
  if grep -q '\.debug_' <<<"${sections}"; then fail "${plugin} has debug sections"; else pass "${plugin}: no debug sections"; fi
  if grep -q '\.gnu_debuglink' <<<"${sections}"; then pass "${plugin}: .gnu_debuglink"; else fail "${plugin}: no .gnu_debuglink"; fi
  actual_interface=$(interface "${plugin}")
  if [ "${actual_interface}" = "${expected_interface}" ]; then pass "${plugin}: $(tr '\n' ' ' <<<"${actual_interface}")"
  else fail "${plugin}: interface '$(tr '\n' ' ' <<<"${actual_interface}")', built '$(tr '\n' ' ' <<<"${expected_interface}")'"; fi
done
debug_file=$(find pkg-zelk-loop-t-b-dbg -name zelk_loop_t_b.debug | head -n 1)
if [ -n "${debug_file}" ] && "${readelf}" -S -W "${debug_file}" | grep -q '\.debug_info'; then
  pass "debug package: ${debug_file#pkg-zelk-loop-t-b-dbg} holds the plug-in's debug info"
else fail "debug package: no debug info of the plug-in"; fi

# Hardening of every installed binary (dpkg-buildflags' features), and no
# compiler's .comment.
for binary in $(find prefix -path prefix/lib/debug -prune -o -type f \( -name '*.so' -o -path '*/bin/*' \) -print); do
  problems=()
  dynamic=$("${readelf}" -d -W "${binary}") segments=$("${readelf}" -l -W "${binary}")
  imports=$("${readelf}" --dyn-syms -W "${binary}" | awk '$7 == "UND" { print $8 }')
  for feature in ${hardening}; do
    case "${feature}" in
      relro) grep -q GNU_RELRO <<<"${segments}" || problems+=("no GNU_RELRO") ;;
      bindnow) grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"${dynamic}" || problems+=("no BIND_NOW") ;;
      # host-: all but the plug-in (32-bit ARM, where the canary is the loader's).
      stack-protector|host-stack-protector)
        [[ "${feature}" == host-* && "${binary}" == */zelk_loop_t_b.so ]] && continue
        grep -q '^__stack_chk_fail' <<<"${imports}" || problems+=("no __stack_chk_fail") ;;
      # bacnet_sim and the runtime call no function whose size the compiler knows.
      fortify) [[ "${binary}" == */loophost || "${binary}" == */zelk_loop_t_b.so ]] || continue
               grep -Eq '^__[a-z]+_chk@' <<<"${imports}" || problems+=("no __*_chk import") ;;
    esac
  done
  "${readelf}" -S -W "${binary}" | grep -q ' \.comment ' && problems+=(".comment")
  if [ ${#problems[@]} -eq 0 ]; then pass "${binary#prefix/}: ${hardening:-no hardening expected}, no .comment"
  else fail "${binary#prefix/}: ${problems[*]}"; fi
done

# Runs a command with the build tree out of reach (a private mount namespace
# lays an empty directory over it) when the system allows, else as it is.
hidden_build=0
unshare -rm true 2>/dev/null && hidden_build=1
without_build() {
  if [ ${hidden_build} -eq 1 ]; then
    unshare -rm bash -c 'mount -t tmpfs none "$1" && shift && exec "$@"' _ "${build}" "$@"
  else "$@"; fi
}
[ ${hidden_build} -eq 1 ] && pass "build tree hidden from the installed programs" ||
  echo "note: no private mount namespace here: the build tree stays reachable; the plug-in path is checked instead"

# The manual pages: clean for man, and each holds what its program's --help
# says (every command's usage line).
for program in loophost bacnet_sim; do
  page=$(find root -path "*/man1/${program}.1.gz")
  binary=$(find root -path "*/bin/${program}")
  warnings=$(LC_ALL=C.UTF-8 man --warnings -l "${page:-/dev/null}" 2>&1 >/dev/null)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "${page:-/dev/null}" 2>/dev/null)
  help=$(without_build "${emulator[@]}" "${binary}" --help 2>&1)
  commands=$(awk '/^commands:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }' <<<"${help}")
  usages=$(if [ -z "${commands}" ]; then echo "${help}"; else
             for command in ${commands}; do without_build "${emulator[@]}" "${binary}" "${command}" --help 2>&1; done
           fi | sed -n 's/^usage: //p')
  missing=""
  while read -r usage; do grep -qF -- "${usage}" <<<"${text}" || missing+=" '${usage}'"; done <<<"${usages}"
  [ -n "${usages}" ] || missing=" (no usage line in --help)"
  if [ -n "${page}" ] && [ -z "${warnings}" ] && [ -n "${text}" ] && [ -z "${missing}" ]; then
    pass "man -l ${page#root}: no warnings, every usage line of --help"
  else fail "manual page of ${program} '${page}': warnings '${warnings}', missing:${missing}"; fi
done

# The configuration's page: clean for man, and naming the keys.
page=$(find root -path "*/man5/loophost.json.5.gz")
warnings=$(LC_ALL=C.UTF-8 man --warnings -l "${page:-/dev/null}" 2>&1 >/dev/null)
text=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "${page:-/dev/null}" 2>/dev/null)
if [ -n "${page}" ] && [ -z "${warnings}" ] && grep -q 'devices\[\]\.peer_address' <<<"${text}" &&
   grep -q 'history_db' <<<"${text}" && grep -q 'mqtt\.broker' <<<"${text}"; then
  pass "man -l ${page#root}: no warnings, the keys"
else fail "manual page loophost.json(5) '${page}': warnings '${warnings}'"; fi

# The unit: valid (its paths moved into the unpacked tree, where the programs
# and the manual page are), and sandboxed to an exposure of 3.0 or lower.
unit=$(find root -name loophost.service)
if command -v systemd-analyze >/dev/null; then
  sed "s|=/usr/|=${work}/root/usr/|; s|=/bin/kill|=$(command -v kill)|" "${unit}" >loophost.service
  manual_dir=$(dirname "$(dirname "$(find "${work}/root" -path '*/man1/loophost.1.gz')")")
  if verify=$(MANPATH="${manual_dir}" systemd-analyze verify --man=yes loophost.service 2>&1) &&
     ! grep -q . <<<"${verify}"; then pass "systemd-analyze verify ${unit#root}"
  else fail "systemd-analyze verify ${unit#root}: ${verify}"; fi
  security=$(systemd-analyze security --offline=yes --threshold=30 "${unit}" 2>&1)
  if [ $? -eq 0 ]; then pass "systemd-analyze security: $(tail -n 1 <<<"${security}")"
  else echo "${security}"; fail "systemd-analyze security above 3.0"; fi
else echo "note: no systemd-analyze here: the unit is not checked"; fi

for loophost in prefix/bin/loophost $(find root -path '*/bin/loophost'); do
  tree=${loophost%/bin/loophost}
  version=$(without_build "${emulator[@]}" "${loophost}" --version 2>&1)
  if [[ "${version}" == "loophost "* ]]; then pass "${loophost} --version: ${version}"
  else fail "${loophost} --version: ${version}"; fi
  demo_dir="${work}/demo-${tree//\//-}"
  output=$(without_build "${emulator[@]}" "${loophost}" demo --seconds 6 --dir "${demo_dir}" </dev/null 2>&1)
  status=$?
  summary=$(grep -E '^passes [0-9]+, rounds [0-9]+, failed reads [0-9]+$' <<<"${output}")
  rounds=$(sed -n 's/.*rounds \([0-9]*\),.*/\1/p' <<<"${summary}")
  if [ ${status} -eq 0 ] && [ "${rounds:-0}" -ge 1 ]; then pass "${loophost} demo --seconds 6: ${summary}"
  else echo "${output}"; fail "${loophost} demo --seconds 6 exited ${status}: '${summary}'"; fi
  tree_plugin=$(find "${tree}" -name zelk_loop_t_b.so | head -n 1)
  if check=$(without_build "${emulator[@]}" "${loophost}" check "${tree_plugin}" 2>&1); then
    pass "${loophost} check ${tree_plugin}: $(tail -n 1 <<<"${check}")"
  else echo "${check}"; fail "${loophost} check ${tree_plugin}"; fi
  # The PostgreSQL module is found in the tree: the store tries to connect
  # (to a server that is not there) instead of telling the module missing.
  postgres=$(without_build "${emulator[@]}" "${loophost}" history --db "postgresql:///history?host=${work}/no-server" 2>&1)
  if [[ "${postgres}" == *"cannot connect: connection to server on socket"* ]]; then
    pass "${loophost} history --db postgresql://...: loads the PostgreSQL module, cannot connect"
  else fail "${loophost} history --db postgresql://...: '${postgres}'"; fi
  used_plugin=$(sed -n 's/^ *"\(\/.*zelk_loop_t_b\.so\)".*/\1/p' "${demo_dir}/config.json" 2>/dev/null)
  if [[ "${used_plugin}" == "${work}/"* ]]; then pass "demo ran the installed plug-in ${used_plugin#${work}/}"
  else fail "demo ran the plug-in '${used_plugin}', not the installed one"; fi
done

if [ ${failures} -ne 0 ]; then echo "TEST FAILED: ${failures} problem(s)"; exit 1; fi
echo "installed tree and packages: all checks passed"
