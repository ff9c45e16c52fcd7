#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_program/config/config_keys.h"
#include "host_program/config/host_config.h"

// The configuration's fields read one by one; every error names its key.
namespace loophost::config_fields {

[[noreturn]] void Fail(const std::string& key, const std::string& problem);

// Every problem of a configuration, so that one look names them all: each
// field is read on its own, and what it throws is kept.
class Problems {
 public:
  // Runs `read`; a ConfigError from it is kept. Whether it read cleanly.
  template <typename Read>
  bool Gather(Read&& read) {
    try {
      read();
      return true;
    } catch (const ConfigError& error) {
      texts_.insert(texts_.end(), error.Problems().begin(), error.Problems().end());
      return false;
    }
  }
  void Add(const std::string& key, const std::string& problem);
  // Throws every problem kept, when there is one.
  void ThrowAny() const;

 private:
  std::vector<std::string> texts_;
};

// Every member of `object` (at `where`, as "devices[2]") must be one of the
// key table's members of `block` (as "devices[]"); required ones must be there.
void CheckKeys(const Json::Value& object, const std::string& where, const std::string& block,
               Problems& problems);

const Json::Value& Object(const Json::Value& value, const std::string& key);
std::string Text(const Json::Value& value, const std::string& key, bool allow_empty = false);
std::int64_t Integer(const Json::Value& value, const std::string& key, std::int64_t low, std::int64_t high);
// An integer within the key table's bounds of `entry` (as "devices[].data_id").
std::int64_t Integer(const Json::Value& value, const std::string& key, const ConfigKey& entry);

// `path` made absolute against `base` (an absolute directory; empty: the current one).
std::string AbsolutePath(const std::string& path, const std::string& base);

}  // namespace loophost::config_fields
