#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A standard enumeration's names by number, as its tables below keep them.
namespace bacnet {

struct NumberName {
  std::uint32_t number;
  const char* name;
};

// The name of `number`, or the number itself for one the table lacks.
template <std::size_t N>
std::string NameOrNumber(const NumberName (&table)[N], std::uint32_t number) {
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [number](const NumberName& entry) { return entry.number == number; });
  return found == std::end(table) ? std::to_string(number) : std::string(found->name);
}

template <std::size_t N>
std::optional<std::uint32_t> NumberOfName(const NumberName (&table)[N], const std::string& name) {
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [&name](const NumberName& entry) { return name == entry.name; });
  if (found == std::end(table)) return std::nullopt;
  return found->number;
}

}  // namespace bacnet
