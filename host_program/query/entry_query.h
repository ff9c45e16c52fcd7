#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_program/cli/command_line.h"
#include "host_program/history/history_store.h"
#include "host_program/output/line_output.h"

namespace loophost {

// One field of an entry: the text the table and CSV show, and how a JSON
// line writes it.
struct EntryField {
  enum class Kind { kText, kNumber, kNull };
  Kind kind = Kind::kNull;
  std::string text;
  std::string shown{};  // what a table shows instead, where a person reads it otherwise (a unit's symbol)

  static EntryField Text(std::string text, std::string shown = "") {
    return {Kind::kText, std::move(text), std::move(shown)};
  }
  static EntryField Number(std::string text) { return {Kind::kNumber, std::move(text)}; }
  static EntryField Null() { return {}; }
};

using EntryRow = std::vector<EntryField>;
using RowVisitor = std::function<void(EntryRow&&)>;

// Rows held whole: a table small enough to keep (the devices of `status`).
struct EntryTable {
  std::vector<std::string> columns;
  std::vector<EntryRow> rows;
  std::string noun = "entries";  // what a row is, for the table's last line
};

// Rows as a store hands them out, one at a time: a history of any length
// is printed in bounded memory. `rows` calls its visitor with each row in
// order; it may be called once.
struct EntrySource {
  std::vector<std::string> columns;
  std::function<void(const RowVisitor&)> rows;
  std::string noun = "entries";
};

// What the history and alarms commands share: their options, the filter,
// and where the rows go.
struct EntryCommand {
  std::string name;
  std::string summary;
  std::vector<OptionSpec> options;  // the command's own, after the common ones; handed to `read`
  // Checks the options and says how to read; the reading is done as the rows are printed.
  std::function<EntrySource(HistoryReader&, const EntryFilter&, const ParsedOptions&)> read;
};

// --host, --data-id, --from and --to, and the filter they give (a reversed range
// is a UsageError).
std::vector<OptionSpec> FilterOptions();
EntryFilter FilterOf(const ParsedOptions& options);

// Parses the common options, reads the entries and prints them as they come
// as an aligned table, as CSV with --csv FILE ("-": standard output; text
// shown as TerminalText when that is a terminal), or as one JSON object per
// line with --json.
int QueryEntries(const std::vector<std::string>& args, const EntryCommand& command);

// The JSON object of one row (no newline): keys are the columns.
std::string JsonLine(const std::vector<std::string>& columns, const EntryRow& row);
// One CSV line of a row (host_program/README.md, "--csv"); `terminal`:
// its text as TerminalText shows it.
std::string CsvLine(const EntryRow& row, bool terminal);
// Aligned columns under their names, then "(N <noun>)".
std::vector<std::string> TableLines(const EntryTable& table, const std::string& noun = "entries");
// The same written as the rows come: the widths fit the names and the first
// `look_ahead` rows (by display width, their text as TerminalText shows it);
// a wider field of a later row only pushes the rest of its line out.
// Returns as WriteLines.
int WriteTable(LineOutput& out, const EntrySource& source, std::size_t look_ahead = 1000);
// Writes the lines; when some could not be written, says how many of how
// many `kind` lines on standard error and returns kExitFailure.
int WriteLines(LineOutput& out, const std::vector<std::string>& lines, const std::string& kind);
// The same for `lines` lines already written to `out`.
int FinishLines(LineOutput& out, std::size_t lines, const std::string& kind);

}  // namespace loophost
