#include "host_program/record/point_labels.h"

namespace loophost {

void LabelRegistry::Put(unsigned data_id, LabelSnapshot labels) {
  Shard& shard = ShardOf(data_id);
  std::lock_guard<std::mutex> lock(shard.mutex);
  shard.labels[data_id] = std::move(labels);
}

LabelSnapshot LabelRegistry::Of(unsigned data_id) const {
  const Shard& shard = ShardOf(data_id);
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto found = shard.labels.find(data_id);
  return found == shard.labels.end() ? nullptr : found->second;
}

}  // namespace loophost
