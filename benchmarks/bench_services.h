#pragma once

#include <memory>
#include <string>

#include "host_counters.h"
#include "loop_host_services.h"

// loophost's full services as `run` builds them: history, alarms and change
// reports into the database at `db`, live reports to `on_report`.
inline std::shared_ptr<loophost::LoopHostServices> MakeLoophostServices(
    const std::string& db, loophost::ReportHandler on_report, loophost::HostCounters& counters) {
  return std::make_shared<loophost::LoopHostServices>(
      bacnet::ClientSettings{},
      std::make_shared<loophost::HistoryWriter>(loophost::HistoryStore::OpenForWriting(db),
                                                counters),
      std::move(on_report), counters);
}
