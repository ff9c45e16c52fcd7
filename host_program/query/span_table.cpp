#include "host_program/query/span_table.h"

#include <deque>
#include <utility>

#include "host_program/history/span_reading.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"

namespace loophost {
namespace {

// The summary columns of input k as the table names them: the stored
// seconds are shown as times.
std::vector<std::string> InputColumns(unsigned k) {
  const std::string input = ValueColumn(k);
  return {input + "_count", input + "_min",      input + "_max",
          input + "_mean",  input + "_min_time", input + "_max_time"};
}

std::vector<EntryField> SpanRow(const HistoryDevice& device, const SpanSummary& summary,
                                LocalTextFormatter& local) {
  std::vector<EntryField> row;
  row.reserve(3 + summary.inputs.size() * 6);
  row.push_back(EntryField::Number(std::to_string(device.data_id)));
  row.push_back(EntryField::Text(local.Text(summary.start)));
  for (const InputSummary& input : summary.inputs) {
    row.push_back(EntryField::Number(std::to_string(input.count)));
    if (input.count == 0) {
      row.insert(row.end(), 5, EntryField::Null());
      continue;
    }
    // The values are the records' floats; the mean is a double of them.
    row.push_back(EntryField::Number(FloatText(static_cast<float>(input.min))));
    row.push_back(EntryField::Number(FloatText(static_cast<float>(input.max))));
    row.push_back(EntryField::Number(SignificantText(input.Mean(), 9)));
    row.push_back(EntryField::Text(local.Text(input.min_seconds)));
    row.push_back(EntryField::Text(local.Text(input.max_seconds)));
  }
  row.push_back(EntryField::Text(device.host));
  return row;
}

}  // namespace

std::int64_t ParseEvery(const std::string& text) {
  if (text == "1m") return 60;
  if (text == "1h") return 3600;
  throw UsageError("option --every takes 1m or 1h, not \"" + text + "\"");
}

EntrySource SpanTable(HistoryReader& store, const EntryFilter& filter, std::int64_t span) {
  EntrySource source;
  source.noun = "spans";
  source.columns = {"data_id", "span_start"};
  for (unsigned k = 0; k < kValueCount; ++k)
    for (std::string& column : InputColumns(k)) source.columns.push_back(std::move(column));
  source.columns.push_back("host");
  source.rows = [&store, filter, span](const RowVisitor& visit) {
    LocalTextFormatter local;
    for (const HistoryDevice& device : store.Devices(filter)) {
      if (!filter.last) {
        VisitDeviceSpans(store, device, filter, span,
                         [&](SpanSummary&& summary) { visit(SpanRow(device, summary, local)); });
        continue;
      }
      std::deque<EntryRow> rows;  // the device's last spans so far
      VisitDeviceSpans(store, device, filter, span, [&](SpanSummary&& summary) {
        rows.push_back(SpanRow(device, summary, local));
        if (static_cast<std::int64_t>(rows.size()) > *filter.last) rows.pop_front();
      });
      for (EntryRow& row : rows) visit(std::move(row));
    }
  };
  return source;
}

}  // namespace loophost
