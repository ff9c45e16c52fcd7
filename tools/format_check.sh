#!/usr/bin/env bash
# Fails, naming them, when a tracked C++ file is not as .clang-format lays
# it out. With --fix, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "${file}" 2>/dev/null || unformatted+=("${file}")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted (bash tools/format_check.sh --fix):\n' >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
