#!/usr/bin/env bash
# Configures tools/embedding_project, which adds this source tree with
# add_subdirectory(), and fails when that build has any test: as a
# subproject the tree builds no tests, benchmarks or test plug-ins.
#   embedding_check.sh SOURCE_DIR [cmake configure arguments...]
set -euo pipefail
source_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake -S "$source_dir/tools/embedding_project" -B "$work/build" -DZELK_SOURCE_DIR="$source_dir" "$@" \
     >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "embedding project: configure failed" >&2
  exit 1
fi
tests=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: *//p')
if [ "$tests" != 0 ]; then
  (cd "$work/build" && ctest -N) >&2
  echo "embedding project: ${tests:-?} tests registered, expected none" >&2
  exit 1
fi
echo "embedding project: configured with the plug-in and no tests"
