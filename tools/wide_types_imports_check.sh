#!/usr/bin/env bash
# Each binary built with 64-bit off_t and time_t imports no C library entry
# point that takes them 32 bits wide: none whose 64-bit twin the library
# exports (NAME64, or __NAME64, __NAME_time64, __NAME64_time64 of GLIBC_2.34;
# not strtof64 and the other _Float64 functions).
# A fortified wrapper can call the narrow one behind the macros' back.
# wide_types_imports_check.sh READELF LIBC BINARY...
set -uo pipefail
readelf="$1" libc="$2"; shift 2

exports=$("${readelf}" --dyn-syms -W "${libc}" | awk '$7 != "UND" && $8 ~ /@@?GLIBC_2/ { print $8 }')
twins=$(sed -n '/f64@/d; s/^\(.*\)64@@\{0,1\}GLIBC_2.*/\1/p' <<<"${exports}"
        sed -n 's/^__\(.*\)\(64\|64_time64\|_time64\)@@\{0,1\}GLIBC_2\.34$/\1/p' <<<"${exports}")
problems=0
for binary in "$@"; do
  narrow=$("${readelf}" --dyn-syms -W "${binary}" |
    awk '$7 == "UND" && $8 ~ /@GLIBC_/ { sub(/@.*/, "", $8); print $8 }' | sort -u |
    grep -Fxf <(sort -u <<<"${twins}"))
  if [ -n "${narrow}" ]; then
    echo "FAIL ${binary}: 32-bit entry points:" ${narrow}; problems=1
  else
    echo "ok ${binary}: no 32-bit off_t or time_t entry point"
  fi
done
exit ${problems}
