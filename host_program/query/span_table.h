#pragma once

#include <cstdint>
#include <string>

#include "host_program/history/history_store.h"
#include "host_program/query/entry_query.h"

namespace loophost {

// The span of `history --every`: "1m" is 60 s, "1h" 3600 s; any other text
// is a UsageError.
std::int64_t ParseEvery(const std::string& text);

// One row per device (by host and data id) and span (in time order) of the
// filter's selection, with each input's count, min, max, mean and the
// times of its min and max (columns in host_program/README.md, "history");
// with `last`, only each device's last spans. Read from `store` as the rows
// are taken.
EntrySource SpanTable(HistoryReader& store, const EntryFilter& filter, std::int64_t span);

}  // namespace loophost
