// LoadFromCache of the loop device with any bytes and any length, on the
// host program's services: a record that is taken must come out as one
// report line that is strict JSON and one history row with the same bytes;
// anything else must leave neither. The report line of the raw bytes, at any
// length, must be strict JSON too.
//
// Input: length mode (1 byte: 0 the bytes' own length, 1 the record's
// length, 2 the next 4 bytes as a signed length), then the bytes.
#include <json/reader.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "host_program/history/history_store.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/output/report_line.h"
#include "host_program/record/record_decoding.h"
#include "host_program/run/loop_host_services.h"
#include "scoped_host_services.h"
#include "zelk_loop_t_b.h"

namespace {

using loophost::kRecordSize;

struct Reports {
  std::vector<std::string> lines;
  std::vector<std::string> records;
};

Json::Value StrictJson(const std::string& line) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  FUZZ_CHECK(line.find('\n') == std::string::npos, "report line with a newline: %s", line.c_str());
  FUZZ_CHECK(reader->parse(line.data(), line.data() + line.size(), &value, &errors) && value.isObject(),
             "report line is not strict JSON: %s: %s", errors.c_str(), line.c_str());
  return value;
}

void CheckReportLine(const std::string& line, unsigned data_id, const std::string& bytes) {
  const Json::Value report = StrictJson(line);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  FUZZ_CHECK(report["data_id"].asUInt() == data_id, "data id");
  FUZZ_CHECK(report["record"].asString() == loophost::ToHex(raw, static_cast<unsigned>(bytes.size())),
             "record bytes");
  const auto record = loophost::DecodeRecord(raw, static_cast<unsigned>(bytes.size()));
  FUZZ_CHECK(report["schema_version"].asInt() == loophost::kPayloadSchemaVersion, "schema version");
  FUZZ_CHECK(record.has_value() == report["values"].isObject(), "values of a record only");
  if (!record) return;
  FUZZ_CHECK(report["values"].size() == loophost::kValueCount, "every value");
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    const Json::Value& value = report["values"][loophost::InputKey(k)];
    const float expected = record->values[k];
    if (!std::isfinite(expected)) {
      FUZZ_CHECK(value.isNull(), "value %u not null", k);
      continue;
    }
    const float read = static_cast<float>(value.asDouble());
    FUZZ_CHECK(std::memcmp(&read, &expected, sizeof read) == 0 || (read == 0 && expected == 0),
               "value %u reads back as %g, not %g", k, read, expected);
  }
  FUZZ_CHECK(record->time.has_value() ? report["local_time"].asString() == *record->time
                                      : report["local_time"].isNull(),
             "time");
}

// The host program's services over a history file of their own, made anew
// every kInputsPerHost inputs and removed then: an input costs about the
// same however many came before (one file that grew for ever made every
// input slower), and the setup (schema, writer thread) is shared by many
// inputs. The file is in memory (/dev/shm where there is one), so a
// commit's sync costs nothing. Inputs leave the heap as they found it
// (one data id, the file's pages mostly outside it): libFuzzer's leak check
// after an input that allocates more than it frees costs milliseconds.
constexpr unsigned kInputsPerHost = 256;

const std::string& HistoryDirectory() {
  // Plain characters: the exit handler may run after static strings are gone.
  static char created[] = "/dev/shm/zelk_fuzz_XXXXXX";
  static const std::string path = [] {
    if (!mkdtemp(created)) return FuzzWorkingDirectory();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(created, ignored);
    });
    return std::string(created) + "/";
  }();
  return path;
}

struct Host {
  explicit Host(std::string database) : path(std::move(database)) {}
  ~Host() {
    installed.reset();
    writer.reset();
    store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  }
  std::shared_ptr<loophost::LoopHostServices> MakeServices() {
    return std::make_shared<loophost::LoopHostServices>(
        bacnet::ClientSettings{}, writer,
        [this](const loophost::LoopRecord& record, int data_type_id) {
          FUZZ_CHECK(data_type_id == 5156, "data type id %d", data_type_id);
          reports.lines.push_back(loophost::FormatReportLine(record, data_type_id));
          reports.records.emplace_back(reinterpret_cast<const char*>(record.bytes.data()),
                                       record.bytes.size());
        },
        counters);
  }
  const std::string path;
  std::int64_t last_row = 0;  // the id of the last history row seen
  loophost::HostCounters counters;
  Reports reports;
  std::shared_ptr<loophost::HistoryStore> store = loophost::OpenHistoryForWriting(path, "desk");
  std::shared_ptr<loophost::HistoryWriter> writer =
      std::make_shared<loophost::HistoryWriter>(store, counters);
  std::unique_ptr<ScopedHostServices> installed = std::make_unique<ScopedHostServices>(MakeServices());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (DiscardStandardOutput(), true);
  (void)quiet;
  static const std::string& working_directory = FuzzWorkingDirectory();
  (void)working_directory;
  // Never destroyed at exit, when the installed services may be gone already.
  static Host* shared_host = nullptr;
  static unsigned inputs = 0;
  if (inputs++ % kInputsPerHost == 0) {
    delete shared_host;  // its services uninstalled before the next are installed
    shared_host = new Host(HistoryDirectory() + "history.db");
  }
  Host& host = *shared_host;
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Byte() % 3;
  int count = 0;
  if (mode == 2) count = static_cast<int>(input.U32());
  const std::string bytes = input.Rest();
  if (mode == 0) count = static_cast<int>(bytes.size());
  if (mode == 1 || (mode == 2 && count == static_cast<int>(kRecordSize)))
    count = bytes.size() >= kRecordSize ? static_cast<int>(kRecordSize) : static_cast<int>(bytes.size());

  // Any bytes at any length make a strict JSON line.
  loophost::LocalClock clock;
  const loophost::LoopRecord record =
      loophost::MakeLoopRecord(7, "zelk_loop_t_b", reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()), std::chrono::system_clock::now(), clock);
  CheckReportLine(loophost::FormatReportLine(record, 5156), 7, bytes);

  // One data id for every input, so that no per-device state grows: this
  // input's row is the one after the last row seen.
  const unsigned data_id = 1001;
  host.reports = {};
  bool taken = false;
  {
    zelk_loop_t_b device;
    device.data_id = data_id;
    taken = device.LoadFromCache(reinterpret_cast<const unsigned char*>(bytes.data()), count);
  }
  FUZZ_CHECK(taken == (count == static_cast<int>(kRecordSize)), "taken %d at length %d", taken, count);
  host.writer->Flush();  // the row is committed by the writer thread
  loophost::EntryFilter filter;
  filter.data_id = data_id;
  filter.last = 1;
  std::vector<loophost::HistoryEntry> rows = host.store->History(filter);
  if (!rows.empty() && rows[0].id <= host.last_row) rows.clear();
  if (!rows.empty()) host.last_row = rows[0].id;
  if (!taken) {
    FUZZ_CHECK(host.reports.lines.empty() && rows.empty(), "a refused record was reported");
    return 0;
  }
  FUZZ_CHECK(host.reports.lines.size() == 1 && rows.size() == 1, "%zu reports, %zu rows",
             host.reports.lines.size(), rows.size());
  const std::string& sent = host.reports.records[0];
  // The round stamps the time; the rest is the cached record.
  FUZZ_CHECK(sent.size() == kRecordSize && sent.compare(0, 32, bytes, 0, 32) == 0,
             "the report is not the cached record");
  CheckReportLine(host.reports.lines[0], data_id, sent);
  FUZZ_CHECK(rows[0].record == sent && rows[0].model == "zelk_loop_t_b", "the history row holds other bytes");
  const Json::Value report = StrictJson(host.reports.lines[0]);
  // The history shows the record's time with the zone's offset after it.
  const std::string stored = rows[0].record_time.value_or("");
  FUZZ_CHECK(stored.substr(0, 19) == report["local_time"].asString(), "history time");
  FUZZ_CHECK(
      stored.size() == 25 && stored.substr(0, 10) + "T" + stored.substr(11) == report["time"].asString(),
      "history time with its offset");
  return 0;
}
