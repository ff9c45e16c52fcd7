#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "history_store.h"

namespace loophost {

// What the history and alarms commands share: their options, the filter,
// and where the rows go.
struct EntryTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Aligned columns under their names, then "(N <noun>)".
void PrintTable(const EntryTable& table, const std::string& noun = "entries");

// Parses the common options, reads the entries with `read` and prints them
// as an aligned table, or as CSV with --csv FILE ("-": standard output).
int QueryEntries(const std::vector<std::string>& args, const std::string& command,
                 const std::string& summary,
                 const std::function<EntryTable(HistoryStore&, const EntryFilter&)>& read);

}  // namespace loophost
