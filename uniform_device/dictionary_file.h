#pragma once

// Reading the text of a dictionary candidate: a regular file of bounded size,
// opened without waiting, so that a FIFO or a device at a candidate's path
// fails like a file the INI reader cannot read instead of hanging the
// settings step or reading without end.

#include <boost/property_tree/ini_parser.hpp>
#include <cstddef>
#include <string>

#include "read_regular_file.h"

// Larger dictionaries are refused; real ones hold a few hundred lines.
constexpr std::size_t kMaxDictionaryBytes = 4u << 20;

// The INI reader's own words for a file it cannot read.
inline std::string DictionaryReadProblem(RegularFileError::Reason reason) {
  switch (reason) {
    case RegularFileError::Reason::kCannotOpen: return "cannot open file";
    case RegularFileError::Reason::kCannotRead: return "read error";
    case RegularFileError::Reason::kNotRegular: return "read error: not a regular file";
    case RegularFileError::Reason::kTooLarge: break;
  }
  return "read error: larger than " + std::to_string(kMaxDictionaryBytes) + " bytes";
}

// The whole text of a dictionary, without a UTF-8 byte-order mark in front.
inline std::string ReadDictionaryText(const std::string& path) {
  std::string text;
  try {
    text = ReadRegularFile(path, kMaxDictionaryBytes);
  } catch (const RegularFileError& error) {
    throw boost::property_tree::ini_parser_error(DictionaryReadProblem(error.reason()), path, 0);
  }
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) text.erase(0, kByteOrderMark.size());
  return text;
}
