#pragma once

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>

#include "host_program/config/host_config.h"

// The configuration's fields read one by one; every error names its key.
namespace loophost::config_fields {

[[noreturn]] void Fail(const std::string& key, const std::string& problem);

// Every member must be one of the known keys; required ones must be there.
void CheckKeys(const Json::Value& object, const std::string& where, const std::set<std::string>& known,
               const std::set<std::string>& required);

const Json::Value& Object(const Json::Value& value, const std::string& key);
std::string Text(const Json::Value& value, const std::string& key, bool allow_empty = false);
std::int64_t Integer(const Json::Value& value, const std::string& key, std::int64_t low, std::int64_t high);

// `path` made absolute against `base` (an absolute directory; empty: the current one).
std::string AbsolutePath(const std::string& path, const std::string& base);

}  // namespace loophost::config_fields
