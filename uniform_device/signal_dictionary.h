#pragma once

// Finding and reading the INI signal dictionary of mode 1.

#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Key and value of each entry of one section, in file order.
using DictionarySection = std::vector<std::pair<std::string, std::string>>;

// The first of the eight candidates that exists, or the empty text.
inline std::string FindSignalDictionary(const std::string& data_id_text, const std::string& device_type) {
  for (const char* directory : {"./ini/", "./ini/tavori/"})
    for (const std::string* base : {&data_id_text, &device_type})
      for (const char* extension : {".yaml", ".ini"}) {
        std::string path = directory + *base + extension;
        if (access(path.c_str(), F_OK) == 0) return path;
      }
  return {};
}

inline bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Trims as read_ini trims: blanks of the current global locale.
inline std::string TrimmedLine(const std::string& line) {
  const std::locale locale;
  std::string::size_type begin = 0, end = line.size();
  while (begin < end && std::isspace(line[begin], locale)) ++begin;
  while (end > begin && std::isspace(line[end - 1], locale)) --end;
  return line.substr(begin, end - begin);
}

// read_ini drops a section without entries, but a header-only section still
// declares an empty section of the dictionary, not a missing one.
inline bool DeclaresSection(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = TrimmedLine(line);
    const std::string::size_type close = trimmed.find(']');
    if (!trimmed.empty() && trimmed[0] == '[' && close != std::string::npos &&
        TrimmedLine(trimmed.substr(1, close - 1)) == name)
      return true;
  }
  return false;
}

// The INI reader's errors, each carrying the file's name and line.
inline boost::property_tree::ptree ParseDictionary(const std::string& path, const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale());
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_ini(in, tree);
  } catch (const boost::property_tree::ini_parser_error& error) {
    throw boost::property_tree::ini_parser_error(error.message(), path, error.line());
  }
  return tree;
}

// A section that is really missing gets the tree's own "No such node (name)",
// after the dictionary's path.
inline DictionarySection SectionEntries(const boost::property_tree::ptree& tree, const std::string& name,
                                        const std::string& path, const std::string& text) {
  DictionarySection entries;
  const auto section = tree.get_child_optional(name);
  if (!section) {
    if (DeclaresSection(text, name)) return entries;
    throw boost::property_tree::ptree_bad_path(path + ": No such node",
                                               boost::property_tree::ptree::path_type(name));
  }
  for (const auto& child : *section) entries.emplace_back(child.first, child.second.data());
  return entries;
}

// The text before the first comma and the text after it; without a comma
// the whole text is both.
inline std::pair<std::string, std::string> SplitAtFirstComma(const std::string& value) {
  const std::string::size_type comma = value.find(',');
  if (comma == std::string::npos) return {value, value};
  return {value.substr(0, comma), value.substr(comma + 1)};
}
