#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loophost {

struct HostConfig;

// What a reload (SIGHUP) does with a key's new value.
enum class OnReload { kApplied, kRefused };

// One key of the configuration file. The checker takes the known and the
// required keys and the integers' bounds from here, the reload what may
// change, and the manual page loophost.json(5) is written from it.
struct ConfigKey {
  const char* name;  // as the file nests it: "bacnet.timeout_ms", "devices[].model"
  const char* type;
  std::int64_t low, high;  // an integer's bounds, or an array's length; both 0: none
  const char* fallback;    // what holds without the key; nullptr: it is required
  OnReload reload;
  const char* about;
  // For a key a reload may not change: whether two configurations differ in it.
  bool (*differs)(const HostConfig& next, const HostConfig& running);
};

const std::vector<ConfigKey>& ConfigKeys();
// The entry of `name`, or null.
const ConfigKey* FindConfigKey(const std::string& name);
// The entry of `name`, which the table must hold.
const ConfigKey& KnownConfigKey(const std::string& name);
// The members of `block` ("" the file, "bacnet", "devices[]"), only the required ones or all.
std::vector<std::string> MemberKeys(const std::string& block, bool required_only);

}  // namespace loophost
