#!/usr/bin/env bash
# Builds this tree's benchmarks against an earlier commit, for figures
# before and after from the same benchmarks:
#   bash tools/bench/build_before.sh COMMIT DIR
# DIR gets the commit's files with this tree's benchmarks/ and tools/bench/
# laid over them, and the build in DIR/build/default; then
#   bash DIR/tools/bench/run_benchmarks.sh DIR/build/default
# Where the earlier host program lacks a name the benchmarks use (the
# history writer, its counters, the output's Finish), the copy uses what
# that commit had: there every entry was stored before the call returned.
# A commit that has the history writer needs no such stand-ins.
set -euo pipefail
commit="$1"
dir="$2"
here="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "${dir}"
git -C "${here}" archive "${commit}" | tar -x -C "${dir}"
rm -rf "${dir}/benchmarks" "${dir}/tools/bench"
cp -r "${here}/benchmarks" "${dir}/benchmarks"
cp -r "${here}/tools/bench" "${dir}/tools/bench"
cd "${dir}/benchmarks"
if ! grep -rqs "class HistoryWriter" "${dir}/host_program"; then
cat > bench_services.h <<'HEADER'
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host_counters.h"
#include "loop_host_services.h"

struct LoophostServices {
  std::shared_ptr<loophost::LoopHostServices> services;
  std::function<void()> wait_until_stored;
};

inline LoophostServices MakeLoophostServices(const std::string& db,
                                             loophost::ReportHandler on_report,
                                             loophost::HostCounters& counters) {
  return {std::make_shared<loophost::LoopHostServices>(
              bacnet::ClientSettings{}, loophost::HistoryStore::OpenForWriting(db),
              std::move(on_report), counters),
          [] {}};
}
HEADER
sed -i -e 's/reports->Finish() + log->Finish()/0/' \
       -e 's/loophost::LostEntries(counters)/counters.store_errors.load()/g' \
       -e 's/counters\.stored\.load()/(counters.rounds.load() - counters.store_errors.load())/g' \
       -e 's/counters\.stored\b/(counters.rounds - counters.store_errors)/g' \
       -e 's/counters\.entries_dropped/counters.store_errors/g' \
       scale_benchmark.cpp pass_latency.cpp round_benchmark.cpp
fi
cd "${dir}"
cmake --preset default -DZELK_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default -j4 --target round_benchmark pass_latency scale_benchmark summaries_measure loophost \
  line_output_rate restart_catch_up
