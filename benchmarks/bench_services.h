#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host_program/health/host_counters.h"
#include "host_program/history/open/open_history.h"
#include "host_program/run/loop_host_services.h"

struct LoophostServices {
  std::shared_ptr<loophost::LoopHostServices> services;
  std::function<void()> wait_until_stored;  // returns once every entry so far is in the database
};

// loophost's full services as `run` builds them: history, alarms and change
// reports into the database at `db`, live reports to `on_report`.
inline LoophostServices MakeLoophostServices(const std::string& db, loophost::ReportHandler on_report,
                                             loophost::HostCounters& counters) {
  const auto writer =
      std::make_shared<loophost::HistoryWriter>(loophost::OpenHistoryForWriting(db, "desk"), counters);
  return {std::make_shared<loophost::LoopHostServices>(bacnet::ClientSettings{}, writer, std::move(on_report),
                                                       counters),
          [writer] { writer->Flush(); }};
}
