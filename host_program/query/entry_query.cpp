#include "host_program/query/entry_query.h"

#include <json/writer.h>

#include <algorithm>
#include <memory>

#include "host_program/cli/exit_codes.h"
#include "host_program/history/open/open_history.h"
#include "host_program/log/host_message.h"
#include "host_program/output/line_output.h"
#include "host_program/query/time_bound.h"
#include "host_program/text/csv_row.h"
#include "host_program/text/terminal_text.h"

namespace loophost {
namespace {

std::vector<OptionSpec> Options(const std::vector<OptionSpec>& own) {
  std::vector<OptionSpec> options = {
      {"db", "FILE", "the history database: an SQLite file, or a PostgreSQL URI (required)"}};
  for (const OptionSpec& option : FilterOptions()) options.push_back(option);
  options.push_back({"last", "N", "only the last N of the selected entries"});
  options.push_back({"csv", "FILE", "write CSV with a header line to FILE (\"-\": standard output)"});
  options.push_back({"json", "", "print one JSON object per entry and line"});
  for (const OptionSpec& option : own) options.push_back(option);
  return options;
}

std::vector<std::string> Texts(const std::vector<EntryField>& row) {
  std::vector<std::string> texts;
  texts.reserve(row.size());
  for (const EntryField& field : row) texts.push_back(field.text);
  return texts;
}

}  // namespace

std::vector<std::string> TableLines(const EntryTable& table, const std::string& noun) {
  // Names and messages are peer text, and a table goes to a terminal.
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : table.rows) {
    std::vector<std::string>& shown = rows.emplace_back();
    for (const EntryField& field : row)
      shown.push_back(TerminalText(field.shown.empty() ? field.text : field.shown));
  }
  std::vector<std::size_t> widths;
  for (const std::string& column : table.columns) widths.push_back(column.size());
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::vector<std::string> lines;
  const auto add = [&](const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string field = fields[i];
      if (i + 1 < fields.size()) field.resize(widths[i] + 2, ' ');
      line += field;
    }
    lines.push_back(std::move(line));
  };
  add(table.columns);
  for (const auto& row : rows) add(row);
  lines.push_back("(" + std::to_string(table.rows.size()) + " " + noun + ")");
  return lines;
}

int WriteLines(LineOutput& out, const std::vector<std::string>& lines, const std::string& kind) {
  for (const std::string& line : lines) out.Write(line);
  if (const std::uint64_t lost = out.Finish(); lost > 0) {
    Tell(Priority::kError, "%llu of %zu %s lines could not be written", static_cast<unsigned long long>(lost),
         lines.size(), kind.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

std::vector<OptionSpec> FilterOptions() {
  return {
      {"host", "NAME", "only the entries of this host's devices"},
      {"data-id", "N", "only the entries of the device with this data id"},
      {"from", "TIME",
       "only entries at or after TIME (\"YYYY-MM-DD[ HH:MM:SS]\", or ISO 8601 "
       "\"YYYY-MM-DDTHH:MM:SS\"; with Z or +HH:MM, else in the local zone)"},
      {"to", "TIME", "only entries at or before TIME"},
  };
}

EntryFilter FilterOf(const ParsedOptions& options) {
  EntryFilter filter;
  filter.host = options.Value("host");
  if (filter.host && filter.host->empty()) throw UsageError("option --host needs a host name");
  if (const auto data_id = options.Integer("data-id", 0, 4294967295LL))
    filter.data_id = static_cast<unsigned>(*data_id);
  if (const auto from = options.Value("from")) filter.from = ParseTimeBound("from", *from, false);
  if (const auto to = options.Value("to")) filter.to = ParseTimeBound("to", *to, true);
  CheckTimeRange(filter.from, filter.to);
  return filter;
}

std::string JsonLine(const std::vector<std::string>& columns, const std::vector<EntryField>& row) {
  std::string line = "{";
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    if (i > 0) line += ',';
    line += Json::valueToQuotedString(columns[i].c_str()) + ':';
    switch (row[i].kind) {
      case EntryField::Kind::kText: line += Json::valueToQuotedString(row[i].text.c_str()); break;
      case EntryField::Kind::kNumber: line += row[i].text; break;
      case EntryField::Kind::kNull: line += "null"; break;
    }
  }
  return line + "}";
}

int QueryEntries(const std::vector<std::string>& args, const EntryCommand& command) {
  const std::vector<OptionSpec> specs = Options(command.options);
  const ParsedOptions options(args, specs);
  if (PrintHelpWhenAsked(options, "loophost " + command.name + " --db FILE [options]", command.summary,
                         specs))
    return kExitOk;
  const std::optional<std::string> db = options.Value("db");
  if (!db) throw UsageError(command.name + " needs --db FILE");
  const std::optional<std::string> csv = options.Value("csv");
  if (csv && options.Has("json")) throw UsageError("give --csv or --json, not both");
  EntryFilter filter = FilterOf(options);
  filter.last = options.Integer("last", 1, 9223372036854775807LL);

  const std::unique_ptr<HistoryReader> store = OpenHistoryForReading(*db);
  const EntryTable table = command.read(*store, filter, options);
  if (!csv && !options.Has("json"))
    return WriteLines(*LineOutput::ToStdout(), TableLines(table, table.noun), "table");
  const std::unique_ptr<LineOutput> out =
      !csv || *csv == "-" ? LineOutput::ToStdout() : LineOutput::ToFile(*csv, LineOutput::FileMode::kReplace);
  std::vector<std::string> lines;
  if (csv) lines.push_back(CsvRow(table.columns));
  for (const auto& row : table.rows) lines.push_back(csv ? CsvRow(Texts(row)) : JsonLine(table.columns, row));
  return WriteLines(*out, lines, csv ? "CSV" : "JSON");
}

}  // namespace loophost
