#include "host_program/query/entry_query.h"

#include <json/writer.h>
#include <unistd.h>

#include <memory>

#include "host_program/cli/exit_codes.h"
#include "host_program/history/open/open_history.h"
#include "host_program/log/host_message.h"
#include "host_program/output/line_output.h"
#include "host_program/output/replaced_file.h"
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

bool ToTerminal(const std::optional<std::string>& csv) { return *csv == "-" && isatty(STDOUT_FILENO) == 1; }

}  // namespace

int WriteLines(LineOutput& out, const std::vector<std::string>& lines, const std::string& kind) {
  for (const std::string& line : lines) out.Write(line);
  return FinishLines(out, lines.size(), kind);
}

int FinishLines(LineOutput& out, std::size_t lines, const std::string& kind) {
  if (const std::uint64_t lost = out.Finish(); lost > 0) {
    Tell(Priority::kError, "%llu of %zu %s lines could not be written", static_cast<unsigned long long>(lost),
         lines, kind.c_str());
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
  // The upper bound is the largest 32-bit unsigned value, so the cast keeps the number intact.
  if (const auto data_id = options.Integer("data-id", 0, 4294967295LL))
    filter.data_id = static_cast<unsigned>(*data_id);
  if (const auto from = options.Value("from")) filter.from = ParseTimeBound("from", *from, false);
  if (const auto to = options.Value("to")) filter.to = ParseTimeBound("to", *to, true);
  // Runs after both bounds are parsed, and either may be unset.
  CheckTimeRange(filter.from, filter.to);
  return filter;
}

std::string JsonLine(const std::vector<std::string>& columns, const EntryRow& row) {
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

std::string CsvLine(const EntryRow& row, bool terminal) {
  std::vector<CsvField> fields;
  fields.reserve(row.size());
  for (const EntryField& field : row) {
    std::string shown = terminal ? TerminalText(field.text) : field.text;
    fields.push_back(field.kind == EntryField::Kind::kText ? CsvText(field.text, std::move(shown))
                                                           : CsvField{std::move(shown), false});
  }
  return CsvRow(fields);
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
  const EntrySource source = command.read(*store, filter, options);
  if (!csv && !options.Has("json")) return WriteTable(*LineOutput::ToStdout(), source);
  // A CSV file takes the place of the old one only once the read has gone well.
  std::optional<ReplacedFile> file;
  if (csv && *csv != "-") file.emplace(*csv);
  const std::unique_ptr<LineOutput> out = file ? LineOutput::ToFile(*file) : LineOutput::ToStdout();
  std::size_t lines = 0;
  if (csv) {
    out->Write(CsvRow(source.columns));
    ++lines;
  }
  const bool terminal = csv && ToTerminal(csv);
  source.rows([&](EntryRow&& row) {
    out->Write(csv ? CsvLine(row, terminal) : JsonLine(source.columns, row));
    ++lines;
  });
  const int code = FinishLines(*out, lines, csv ? "CSV" : "JSON");
  if (code == kExitOk && file) file->Commit();
  return code;
}

}  // namespace loophost
