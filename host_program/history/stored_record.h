#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "host_program/record/record_decoding.h"

namespace loophost {

// The seven values of a record as a store keeps its bytes (a history
// entry's `record`, a BLOB); nothing for bytes that are no record. Every
// reader of stored bytes goes through here.
std::optional<std::array<float, kValueCount>> StoredRecordValues(std::string_view stored);

}  // namespace loophost
