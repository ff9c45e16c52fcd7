#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "host_program/cli/command_line.h"
#include "host_program/cli/exit_codes.h"
#include "host_program/commands/commands.h"
#include "host_program/health/status_file.h"
#include "host_program/query/entry_query.h"
#include "read_regular_file.h"

namespace loophost {
namespace {

// A run writes some 3 kB per device; this holds tens of thousands.
constexpr std::size_t kMaxStatusFileBytes = 256u << 20;

const std::vector<OptionSpec> kOptions = {
    {"file", "FILE", "the status file a run writes (configuration key status_file; required)"},
};

// One parsed metric line. Empty labels mark a value of the whole host; the value stays text
// because it is only shown, never added up.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  std::string value;
};

// One "name{label="value",...} number" line; nothing for comments and blanks.
std::optional<Sample> ParseSample(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  Sample sample;
  // The name ends at the first brace or space, whichever comes first. A line with neither can hold
  // no value and is dropped.
  std::size_t at = line.find_first_of("{ ");
  if (at == std::string::npos) return std::nullopt;
  sample.name = line.substr(0, at);
  // Example: reads{data_id="7",model="A"} 12 gives the name reads, the labels data_id=7 and
  // model=A, and the value 12. Each turn of the loop starts with at on the first letter of a key.
  if (line[at] == '{') {
    ++at;
    while (at < line.size() && line[at] != '}') {
      const std::size_t equals = line.find("=\"", at);
      if (equals == std::string::npos) return std::nullopt;
      const std::string key = line.substr(at, equals - at);
      std::string value;
      std::size_t i = equals + 2;
      for (; i < line.size() && line[i] != '"'; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
          c = line[++i];
          if (c == 'n') c = '\n';
        }
        value += c;
      }
      sample.labels[key] = value;
      // Steps over the closing quote. If the quote is missing, i is already at the end of the
      // line, at lands beyond it, and the search for the value below finds nothing, so the whole
      // line is dropped.
      at = i + 1;
      if (at < line.size() && line[at] == ',') ++at;
    }
    ++at;
  }
  const std::size_t value = line.find_first_not_of(' ', at);
  if (value == std::string::npos) return std::nullopt;
  // Cuts at the next space, which leaves out a timestamp after the value. Without such a space
  // find returns npos, the count becomes huge, and substr shortens it to the rest of the line.
  sample.value = line.substr(value, line.find(' ', value) - value);
  return sample;
}

// Turns Unix seconds into local time of the machine that prints the table. strtod yields 0 for
// text that is no number, so such text reads "never", just like 0 or a negative value. It also
// takes forms like 1.5e9, and the cast drops fractions of a second.
std::string TimeText(const std::string& unix_seconds) {
  const double seconds = std::strtod(unix_seconds.c_str(), nullptr);
  if (seconds <= 0) return "never";
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&whole, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

const std::vector<std::string> kCauses = {"timeout",   "error",        "reject", "abort",
                                          "malformed", "send_failure", "stopped"};

EntryTable DeviceTable(const std::vector<Sample>& samples) {
  std::map<unsigned long, std::map<std::string, std::string>> devices;  // data id -> column -> text
  for (const Sample& sample : samples) {
    const auto id = sample.labels.find("data_id");
    if (id == sample.labels.end()) continue;
    std::map<std::string, std::string>& row = devices[std::stoul(id->second)];
    row["data_id"] = id->second;
    const auto model = sample.labels.find("model");
    if (model != sample.labels.end()) row["model"] = model->second;
    const std::string& name = sample.name;
    if (name == "loophost_device_failed_reads_total")
      row[sample.labels.at("cause")] = sample.value;
    else if (name == "loophost_device_reads_total")
      row["reads"] = sample.value;
    else if (name == "loophost_device_retries_total")
      row["retries"] = sample.value;
    else if (name == "loophost_device_skipped_datagrams_total")
      row["skipped"] = sample.value;
    else if (name == "loophost_device_rounds_total")
      row["rounds"] = sample.value;
    else if (name == "loophost_device_consecutive_failed_passes")
      row["failed_passes"] = sample.value;
    else if (name == "loophost_device_last_good_round_timestamp_seconds")
      row["last_good_round"] = TimeText(sample.value);
  }
  EntryTable table;
  table.columns = {"data_id", "model", "reads"};
  table.columns.insert(table.columns.end(), kCauses.begin(), kCauses.end());
  for (const char* column : {"retries", "skipped", "rounds", "last_good_round", "failed_passes"})
    table.columns.push_back(column);
  for (const auto& device : devices) {
    std::vector<EntryField> row;
    for (const std::string& column : table.columns) {
      const auto cell = device.second.find(column);
      row.push_back(cell == device.second.end() ? EntryField::Null() : EntryField::Text(cell->second));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace

int StatusCommand(const std::vector<std::string>& args) {
  const ParsedOptions options(args, kOptions);
  if (PrintHelpWhenAsked(options, "loophost status --file FILE",
                         "Prints the status file of a run (Prometheus text format, rewritten\n"
                         "every pass interval) as a table: the host's totals, then one row per\n"
                         "device with its reads, failed reads by cause, retries, skipped\n"
                         "datagrams, rounds, last good round and failed passes since it.",
                         kOptions))
    return kExitOk;
  const std::optional<std::string> path = options.Value("file");
  if (!path) throw UsageError("status needs --file FILE");
  // Read without waiting: a FIFO or a device at the path is refused at once.
  std::istringstream file;
  try {
    file.str(ReadRegularFile(*path, kMaxStatusFileBytes));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("cannot read status file ") + error.what());
  }
  std::vector<Sample> samples;
  std::map<std::string, std::string> totals;
  for (std::string line; std::getline(file, line);) {
    std::optional<Sample> sample = ParseSample(line);
    if (!sample) continue;
    if (sample->labels.empty()) totals[sample->name] = sample->value;
    samples.push_back(std::move(*sample));
  }
  std::vector<std::string> lines = {"passes " + totals["loophost_passes_total"] + ", rounds " +
                                    totals["loophost_rounds_total"] + ", failed reads " +
                                    totals["loophost_failed_reads_total"]};
  for (std::string& line : TableLines(DeviceTable(samples), "devices")) lines.push_back(std::move(line));
  return WriteLines(*LineOutput::ToStdout(), lines, "table");
}

}  // namespace loophost
