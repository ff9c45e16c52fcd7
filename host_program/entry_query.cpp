/*
 * Runs a query command from arguments to output: the options become a filter, the store is opened
 * for reading, the caller's `read` turns it into a table of text, and the table is printed aligned
 * or written as CSV. Commands differ only in the name, summary and `read` they pass in. Help is
 * answered before --db is required, and the store is opened only once the filter has been parsed.
 */
#include "entry_query.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "csv_row.h"
#include "exit_codes.h"
#include "line_output.h"
#include "time_bound.h"

namespace loophost {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"db", "FILE", "the history database (required)"},
    {"data-id", "N", "only the entries of the device with this data id"},
    {"from", "TIME", "only entries at or after TIME (\"YYYY-MM-DD[ HH:MM:SS]\", local)"},
    {"to", "TIME", "only entries at or before TIME"},
    {"csv", "FILE", "write CSV with a header line to FILE (\"-\": standard output)"},
};

}  // namespace

// Goes over the rows twice, first for the widest field of each column, then to print. No row may
// have more fields than there are columns, since widths has one entry per column.
void PrintTable(const EntryTable& table, const std::string& noun) {
  std::vector<std::size_t> widths;
  for (const std::string& column : table.columns) widths.push_back(column.size());
  for (const auto& row : table.rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  const auto print = [&](const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string field = fields[i];
      // In a column 7 wide, "abc" is padded to 9 characters. The last field stays unpadded, so
      // lines gain no trailing blanks.
      if (i + 1 < fields.size()) field.resize(widths[i] + 2, ' ');
      line += field;
    }
    std::puts(line.c_str());
  };
  print(table.columns);
  for (const auto& row : table.rows) print(row);
  std::printf("(%zu %s)\n", table.rows.size(), noun.c_str());
}

int QueryEntries(const std::vector<std::string>& args, const std::string& command,
                 const std::string& summary,
                 const std::function<EntryTable(HistoryStore&, const EntryFilter&)>& read) {
  const ParsedOptions options(args, kOptions);
  if (options.Has("help")) {
    std::fputs(HelpText("loophost " + command + " --db FILE [options]", summary, kOptions).c_str(),
               stdout);
    return kExitOk;
  }
  const std::optional<std::string> db = options.Value("db");
  if (!db) throw UsageError(command + " needs --db FILE");
  EntryFilter filter;
  // The upper bound is the largest 32-bit unsigned number, so the cast below keeps the value.
  if (const auto data_id = options.Integer("data-id", 0, 4294967295LL))
    filter.data_id = static_cast<unsigned>(*data_id);
  if (const auto from = options.Value("from")) filter.from = ParseTimeBound("from", *from, false);
  if (const auto to = options.Value("to")) filter.to = ParseTimeBound("to", *to, true);

  const std::unique_ptr<HistoryStore> store = HistoryStore::OpenForReading(*db);
  const EntryTable table = read(*store, filter);
  const std::optional<std::string> csv = options.Value("csv");
  if (!csv) {
    PrintTable(table);
    return kExitOk;
  }
  // Opened only after the read has returned, so a query that throws leaves an existing CSV file as
  // it was.
  const std::unique_ptr<LineOutput> out =
      *csv == "-" ? LineOutput::ToStdout() : LineOutput::ToFile(*csv, LineOutput::FileMode::kReplace);
  out->Write(CsvRow(table.columns));
  for (const auto& row : table.rows) out->Write(CsvRow(row));
  return kExitOk;
}

}  // namespace loophost
