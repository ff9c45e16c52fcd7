// The signal dictionary: any bytes as the file at one of the eight
// candidate paths, read by InitSetting in mode 1, followed by a round with
// current values and change-report settings for its signals.
//
// Input: candidate (1 byte, 0 to 7 in search order), the length L of the
// round's bytes (1 byte), L bytes for the round (per signal: a current
// value, then 5 bytes of change-report settings), then the file's content.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "captured_output.h"
#include "fuzz_device.h"

namespace {

const char* const kCandidates[8] = {"./ini/42.yaml",
                                    "./ini/42.ini",
                                    "./ini/zelk_loop_t_b.yaml",
                                    "./ini/zelk_loop_t_b.ini",
                                    "./ini/tavori/42.yaml",
                                    "./ini/tavori/42.ini",
                                    "./ini/tavori/zelk_loop_t_b.yaml",
                                    "./ini/tavori/zelk_loop_t_b.ini"};

const std::string kByteOrderMark = "\xEF\xBB\xBF";

struct Read {
  bool succeeded = false;
  std::vector<std::string> lines;
  std::map<std::string, std::pair<std::string, std::string>> ai;
  std::map<std::string, std::string> alarms;
};

Read ReadDictionary(FuzzDevice& fuzz, const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  Read read;
  {
    CapturedOutput output;
    read.succeeded = fuzz.InitSetting(Json::Value(Json::objectValue));
    read.lines = output.Lines();
  }
  const TestDataDevice::LoadedSettings loaded = fuzz.device->Loaded();
  read.ai = loaded.ai;
  read.alarms = loaded.alarm_ids;
  std::filesystem::remove(path);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (DiscardStandardOutput(), FuzzWorkingDirectory(),
                             std::filesystem::create_directories("ini/tavori"), true);
  (void)ready;
  FuzzInput input(data, size);
  const std::size_t candidate = input.Byte() % 8;
  const std::string round_bytes = input.Bytes(input.Byte());
  const std::string content = input.Rest();
  const std::string path = kCandidates[candidate];
  const bool yaml = path.size() > 5 && path.compare(path.size() - 5, 5, ".yaml") == 0;

  FuzzDevice fuzz;
  const Read read = ReadDictionary(fuzz, path, content);
  FUZZ_CHECK(!read.lines.empty() && read.lines[0] == "parse ini/yaml filename:" + path,
             "the search did not take %s", path.c_str());
  FUZZ_CHECK(fuzz.host->CallsNamed("InitSetting").size() == (read.succeeded ? 1u : 0u),
             "the host's InitSetting must run exactly when the settings succeed");
  if (yaml) FUZZ_CHECK(read.succeeded && read.ai.empty() && read.alarms.empty(), "YAML was read");
  for (const auto& entry : read.ai) FUZZ_CHECK(!entry.first.empty(), "empty signal key");
  for (const auto& entry : read.alarms) FUZZ_CHECK(!entry.first.empty(), "empty alarm key");

  const std::string after_mark = content.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                                     ? content.substr(kByteOrderMark.size())
                                     : std::string();
  // One mark is skipped, a second one is text.
  if (!yaml && !after_mark.empty() && after_mark.compare(0, kByteOrderMark.size(), kByteOrderMark) != 0) {
    FuzzDevice plain;
    const Read without = ReadDictionary(plain, path, after_mark);
    FUZZ_CHECK(without.succeeded == read.succeeded && without.ai == read.ai && without.alarms == read.alarms,
               "a byte-order mark changed what was read");
  }

  FuzzInput round(reinterpret_cast<const std::uint8_t*>(round_bytes.data()), round_bytes.size());
  Json::Value current_values(Json::objectValue);
  std::vector<std::string> signal_ids;
  for (const auto& [key, signal] : read.ai) {
    if (round.Remaining() == 0) break;
    current_values[key] = static_cast<std::int8_t>(round.Byte()) / 4.0;
    signal_ids.push_back(signal.first);
  }
  fuzz.Round(current_values, signal_ids, round);
  return 0;
}
