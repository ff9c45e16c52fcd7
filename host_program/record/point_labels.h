#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "loop_record_layout.h"

namespace loophost {

// What one input says it measures; empty where it is not known.
struct PointLabel {
  std::string name;                          // its object-name
  std::string unit;                          // its units, named as the standard does
  std::optional<std::uint32_t> unit_number;  // the same, as the enumeration's number
};
// A device's inputs' labels, by element order.
using PointLabels = std::array<PointLabel, loop_layout::kValueCount>;
// A device's labels as last read: never changed, replaced whole.
using LabelSnapshot = std::shared_ptr<const PointLabels>;

// The labels of every device's inputs as last read, by data id, for the
// records of its rounds: written by the readings of names and units, read
// on every device's thread (so split into shards, each under its own lock).
class LabelRegistry {
 public:
  void Put(unsigned data_id, LabelSnapshot labels);
  // Null until the device's labels were read.
  LabelSnapshot Of(unsigned data_id) const;

 private:
  struct Shard {
    mutable std::mutex mutex;  // guards labels
    std::unordered_map<unsigned, LabelSnapshot> labels;
  };
  static constexpr std::size_t kShards = 64;

  Shard& ShardOf(unsigned data_id) const { return shards_[data_id % kShards]; }

  mutable std::array<Shard, kShards> shards_;
};

}  // namespace loophost
