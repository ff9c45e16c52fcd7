// The settings document through InitSetting: as given, then in modes 0, 1,
// 3 and 5, each followed by a round with current values and change-report
// settings. After mode 5 the four threshold tables must be what the model
// builds; a failed mode 5 leaves the tables as they were.
//
// Input: the document's JSON text, a NUL, the current values' JSON text, a
// NUL, then change-report settings (5 bytes per signal).
#include <json/reader.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "threshold_model.h"

namespace {

// Gives false both for text that does not parse and for an exception of the reader. The value may
// then hold a part of the document, so a caller must not use it after false.
bool Parse(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
  } catch (const Json::Exception&) {  // nested beyond the reader's limit
    return false;
  }
}

// Takes the text before the next NUL and steps over the NUL itself. Without a NUL the whole rest
// is the text, which leaves nothing for the parts that follow.
std::string TakeUntilNul(FuzzInput& input) {
  const void* nul = std::memchr(input.Position(), 0, input.Remaining());
  const std::size_t length =
      nul ? static_cast<const std::uint8_t*>(nul) - input.Position() : input.Remaining();
  std::string text = input.Bytes(length);
  input.Byte();
  return text;
}

void CheckThresholdTables(FuzzDevice& fuzz, const Json::Value& settings, bool succeeded,
                          const ThresholdModel& before) {
  const ThresholdModel model = ModelThresholdTables(settings);
  // The device and the model must agree: exactly one of succeeded and fails is true. If both are
  // equal, one of them accepted a document that the other refused.
  FUZZ_CHECK(succeeded != model.fails, "mode 5 %s, the model %s", succeeded ? "succeeded" : "failed",
             model.fails ? "fails" : "succeeds");
  const TestDataDevice::LoadedSettings loaded = fuzz.device->Loaded();
  // After a failure the tables are compared with the snapshot from before the call, so a
  // half-built table is noticed too.
  const ThresholdModel& expected = succeeded ? model : before;
  FUZZ_CHECK(SameTable(loaded.up, expected.tables[0]), "upper limit 1 table");
  FUZZ_CHECK(SameTable(loaded.up2, expected.tables[1]), "upper limit 2 table");
  FUZZ_CHECK(SameTable(loaded.low, expected.tables[2]), "lower limit 1 table");
  FUZZ_CHECK(SameTable(loaded.low2, expected.tables[3]), "lower limit 2 table");
}

// The order is that of the model: upper 1, upper 2, lower 1, lower 2. CheckThresholdTables relies
// on these indexes.
ThresholdModel TablesOf(TestDataDevice& device) {
  const TestDataDevice::LoadedSettings loaded = device.Loaded();
  ThresholdModel tables;
  tables.tables[0] = loaded.up;
  tables.tables[1] = loaded.up2;
  tables.tables[2] = loaded.low;
  tables.tables[3] = loaded.low2;
  return tables;
}

// Each mode-5 entry whose signal has a numeric current value is evaluated.
std::size_t EvaluatedEntries(TestDataDevice& device, const Json::Value& current_values) {
  // Asking for a member of an array or a number is an error in JsonCpp, so values that are no
  // object count as none.
  if (!current_values.isObject()) return 0;
  const TestDataDevice::LoadedSettings loaded = device.Loaded();
  std::size_t count = 0;
  for (const auto* table : {&loaded.up, &loaded.up2, &loaded.low, &loaded.low2})
    for (const auto& entry : *table)
      if (current_values.isMember(entry.first) && current_values[entry.first].isNumeric()) ++count;
  // A signal counts once for each table it is in: one with an upper and a lower limit and a
  // current value of 20.5 adds 2.
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The comma expression in a static initialiser runs both set-up calls once per process, at the
  // first input, and not again for later ones.
  static const bool quiet = (DiscardStandardOutput(), FuzzWorkingDirectory(), true);
  (void)quiet;
  FuzzInput input(data, size);
  Json::Value settings;
  if (!Parse(TakeUntilNul(input), settings)) return 0;
  Json::Value current_values;
  if (!Parse(TakeUntilNul(input), current_values)) current_values = Json::Value();
  const std::vector<std::string> signal_ids =
      current_values.isObject() ? current_values.getMemberNames() : std::vector<std::string>{};
  // The offset is kept, not a reader, so that each document below gets the same change-report
  // bytes from their start.
  const std::size_t change_reports_at = size - input.Remaining();

  // One device takes all the documents in turn, so what an earlier one loaded is still there for
  // the next. This is what makes the check after a failure meaningful.
  FuzzDevice fuzz;
  std::vector<Json::Value> documents{settings};
  if (settings.isObject())
    for (const int mode : {0, 1, 3, 5}) {
      Json::Value forced = settings;
      // A missing or wrongly typed appSetting is replaced by an empty object, because b_mode could
      // not be set in an array or a text.
      if (!forced["appSetting"].isObject()) forced["appSetting"] = Json::Value(Json::objectValue);
      forced["appSetting"]["b_mode"] = mode;
      documents.push_back(forced);
    }
  for (const Json::Value& document : documents) {
    // Taken anew for each document and before InitSetting, which may replace the tables.
    const ThresholdModel before = TablesOf(*fuzz.device);
    const bool succeeded = fuzz.InitSetting(document);
    // The expected count is for this document alone, 1 or 0, and not a running total.
    FUZZ_CHECK(fuzz.host->CallsNamed("InitSetting").size() == (succeeded ? 1u : 0u),
               "the host's InitSetting must run exactly when the settings succeed");
    // The mode is asked of the device, since the document as given may choose mode 5 as well as
    // the forced one.
    if (fuzz.device->Loaded().mode == 5) CheckThresholdTables(fuzz, document, succeeded, before);
    FUZZ_CHECK(settings.isObject() || settings.isNull() || !succeeded,
               "settings that are no object accepted");

    FuzzInput change_reports(data + change_reports_at, size - change_reports_at);
    fuzz.Round(current_values, signal_ids, change_reports);
    if (fuzz.device->Loaded().mode == 5)
      FUZZ_CHECK(fuzz.host->CallsNamed("CheckThresholdBool").size() ==
                     EvaluatedEntries(*fuzz.device, current_values),
                 "not every limit with a current value was evaluated");
  }
  return 0;
}
