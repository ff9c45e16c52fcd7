/*
 * Turns the arguments of "report" into one HTML page drawn from a history database. Options()
 * joins the two options of its own with the shared filter options, and that one list serves both
 * the parser and the help text, so they can't drift apart. The filter built from the parsed
 * options decides which entries reach the page.
 */
#include <cstdio>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/history/open/open_history.h"
#include "host_program/query/entry_query.h"
#include "host_program/report/html_report.h"

namespace loophost {
namespace {

constexpr const char* kSummary =
    "Writes one self-contained HTML page (inline SVG and CSS, no script) with a\n"
    "chart of every device's seven values over time, its alarms and change\n"
    "reports marked, gaps of more than two pass intervals drawn as breaks, and a\n"
    "summary table per device. Opens offline in any browser.";

std::vector<OptionSpec> Options() {
  std::vector<OptionSpec> options = {
      {"db", "FILE", "the history database: an SQLite file, or a PostgreSQL URI (required)"},
      {"html", "FILE", "the HTML page to write (\"-\": standard output) (required)"}};
  for (const OptionSpec& option : FilterOptions()) options.push_back(option);
  return options;
}

}  // namespace

int ReportCommand(const std::vector<std::string>& args) {
  const std::vector<OptionSpec> specs = Options();
  const ParsedOptions options(args, specs);
  // Asked before the required options are checked, so that a call for help alone doesn't end in a
  // usage error.
  if (PrintHelpWhenAsked(options, "loophost report --db FILE --html FILE [options]", kSummary, specs))
    return kExitOk;
  const std::optional<std::string> db = options.Value("db");
  const std::optional<std::string> html = options.Value("html");
  if (!db || !html) throw UsageError("report needs --db FILE and --html FILE");
  WriteHtmlReport(*OpenHistoryForReading(*db), *db, FilterOf(options), *html);
  // With "-" the page itself went to standard output, and this line would land inside the HTML.
  if (*html != "-") std::printf("report: %s\n", html->c_str());
  return kExitOk;
}

}  // namespace loophost
