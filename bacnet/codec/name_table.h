#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A standard enumeration's names by number, as its tables below keep them.
// A table of more columns (the units' symbols) has entries with the same
// `number` and `name`.
namespace bacnet {

struct NumberName {
  std::uint32_t number;
  const char* name;
};

// The entry of `number`; null for one the table lacks.
template <typename Entry, std::size_t N>
const Entry* EntryOf(const Entry (&table)[N], std::uint32_t number) {
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [number](const Entry& entry) { return entry.number == number; });
  return found == std::end(table) ? nullptr : found;
}

// The name of `number`, or the number itself for one the table lacks.
template <typename Entry, std::size_t N>
std::string NameOrNumber(const Entry (&table)[N], std::uint32_t number) {
  const Entry* const found = EntryOf(table, number);
  return found ? std::string(found->name) : std::to_string(number);
}

template <typename Entry, std::size_t N>
std::optional<std::uint32_t> NumberOfName(const Entry (&table)[N], const std::string& name) {
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [&name](const Entry& entry) { return name == entry.name; });
  if (found == std::end(table)) return std::nullopt;
  return found->number;
}

}  // namespace bacnet
