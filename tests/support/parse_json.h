#pragma once

#include <json/reader.h>

#include <sstream>
#include <stdexcept>
#include <string>

// A JSON document written by a test; a typo in it fails loudly.
inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors))
    throw std::invalid_argument("bad test JSON: " + errors);
  return value;
}
