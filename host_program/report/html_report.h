#pragma once

#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/report/report_data.h"

namespace loophost {

// What the report's heading tells about where it came from.
struct ReportSource {
  std::string database;
  EntryFilter filter;
  std::string made_at;  // local time
};

// One self-contained HTML page (well-formed XML as well): per device a
// chart of its seven values and a summary table. Inline SVG and CSS only,
// no script, nothing loaded from elsewhere.
std::string HtmlReport(const ReportSource& source, const std::vector<DeviceReport>& devices);

// Reads the selection from the store and writes the page to `html`
// (through a temporary file beside it, so a reader never sees half a page);
// `database` names the store on the page. Throws StoreError or
// std::runtime_error naming the file.
void WriteHtmlReport(HistoryReader& store, const std::string& database, const EntryFilter& filter,
                     const std::string& html);

}  // namespace loophost
