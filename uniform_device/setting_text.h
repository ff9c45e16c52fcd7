#pragma once

#include <json/value.h>

#include <stdexcept>
#include <string>

// The text form of a settings field, as asString() gives it. asString()
// cannot convert an array or an object and would throw jsoncpp's
// "Type is not convertible to string" without naming the field; callers read
// all fields before they change anything, so this error leaves the device as
// it was.
inline std::string SettingText(const Json::Value& field, const std::string& name) {
  if (field.isArray() || field.isObject())
    throw std::invalid_argument("settings field \"" + name +
                                "\" is an array or an object, not a text or a number");
  return field.asString();
}
