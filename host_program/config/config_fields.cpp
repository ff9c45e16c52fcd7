#include "host_program/config/config_fields.h"

#include <filesystem>

namespace loophost::config_fields {

void Fail(const std::string& key, const std::string& problem) {
  throw ConfigError("configuration key \"" + key + "\": " + problem);
}

void Problems::Add(const std::string& key, const std::string& problem) {
  Gather([&] { Fail(key, problem); });
}

void Problems::ThrowAny() const {
  if (!texts_.empty()) throw ConfigError(texts_);
}

void CheckKeys(const Json::Value& object, const std::string& where, const std::string& block,
               Problems& problems) {
  const std::string prefix = where.empty() ? "" : where + ".";
  for (const std::string& name : object.getMemberNames())
    if (!FindConfigKey(block.empty() ? name : block + "." + name)) problems.Add(prefix + name, "unknown key");
  for (const std::string& name : MemberKeys(block, true))
    if (!object.isMember(name)) problems.Add(prefix + name, "missing");
}

const Json::Value& Object(const Json::Value& value, const std::string& key) {
  if (!value.isObject()) Fail(key, "must be an object");
  return value;
}

std::string Text(const Json::Value& value, const std::string& key, bool allow_empty) {
  if (!value.isString()) Fail(key, "must be a string");
  std::string text = value.asString();
  if (!allow_empty && text.empty()) Fail(key, "must not be empty");
  // A NUL would cut the text short wherever it is passed on as a C string.
  if (text.find('\0') != std::string::npos) Fail(key, "must not contain a NUL character");
  return text;
}

std::int64_t Integer(const Json::Value& value, const std::string& key, std::int64_t low, std::int64_t high) {
  const std::string range = "must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (!value.isIntegral() || (value.isUInt64() && value.asUInt64() > static_cast<std::uint64_t>(high)))
    Fail(key, range);
  const std::int64_t number = value.asInt64();
  if (number < low || number > high) Fail(key, range);
  return number;
}

std::int64_t Integer(const Json::Value& value, const std::string& key, const ConfigKey& entry) {
  return Integer(value, key, entry.low, entry.high);
}

std::string AbsolutePath(const std::string& path, const std::string& base) {
  // An absolute path replaces base when joined. Normalising works on the text alone: "../a.db"
  // against "/etc/loop" gives "/etc/a.db".
  return (base.empty() ? std::filesystem::absolute(path) : std::filesystem::path(base) / path)
      .lexically_normal()
      .string();
}

}  // namespace loophost::config_fields
