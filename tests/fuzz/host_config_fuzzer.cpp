// The host program's configuration parser over any text: it either refuses
// with a ConfigError or gives a configuration that keeps its promises.
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "host_program/config/host_config.h"
#include "host_program/modules/postgres_uri.h"

// A ConfigError is the one exception taken as a verdict. Any other exception leaves this function
// and ends the run as a finding, and so does a configuration that breaks one of the checks below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  loophost::HostConfig config;
  try {
    config = loophost::ParseHostConfig(text);
  } catch (const loophost::ConfigError& error) {
    FUZZ_CHECK(std::string(error.what()).size() > 0, "refused without a reason");
    return 0;
  }
  FUZZ_CHECK(!config.plugins.empty() && !config.devices.empty(), "nothing to run");
  for (const std::string& plugin : config.plugins)
    FUZZ_CHECK(std::filesystem::path(plugin).is_absolute(), "relative plug-in path");
  if (loophost::IsPostgresUri(config.history_db))
    FUZZ_CHECK(!loophost::PostgresUriProblem(config.history_db), "database URI with a problem");
  else
    FUZZ_CHECK(std::filesystem::path(config.history_db).is_absolute(), "relative database path");
  FUZZ_CHECK(!config.host_name.empty() && config.host_name.size() <= 255, "host name length");
  // The cast matters where char is signed: a byte such as 0xC3 from UTF-8 text would be negative
  // there and fail the comparison with 0x20 although it is no control character.
  for (const char c : config.host_name)
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "control character in host name");
  FUZZ_CHECK(std::filesystem::path(config.working_directory).is_absolute(), "relative directory");
  std::set<unsigned> data_ids;
  for (const loophost::DeviceConfig& device : config.devices) {
    FUZZ_CHECK(!device.model.empty() && !device.peer_address.empty(), "empty device key");
    FUZZ_CHECK(device.settings.isObject(), "settings not an object");
    // insert gives false in second when the id is already in the set, so two devices with data id
    // 7 fail at the second one.
    FUZZ_CHECK(data_ids.insert(device.data_id).second, "data id twice");
  }
  FUZZ_CHECK(config.bacnet.timeout.count() >= 1 && config.bacnet.timeout.count() <= 600000,
             "timeout out of range");
  // Port 0 may go with several devices, but a fixed port needs exactly one: 47808 with two devices
  // must have been refused by the parser.
  FUZZ_CHECK(config.bacnet.local_port == 0 || config.devices.size() == 1, "fixed port shared");
  return 0;
}
