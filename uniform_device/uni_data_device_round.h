#pragma once

// Reporting round and cache restore of UniDataDevice; included by uni_data_device.h.

#include <boost/date_time/posix_time/posix_time.hpp>

#include "log_line.h"

template <typename Data, typename Base, int TypeId>
bool UniDataDevice<Data, Base, TypeId>::LoadFromCache(const unsigned char* bytes, int count) {
  if (count != static_cast<int>(sizeof(Data)) || bytes == nullptr) return false;
  RoundWith(RecordPatch<Data>::Whole(bytes));
  return true;
}

template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::RoundWith(const RecordPatch<Data>& patch) {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(record_mutex_);
    this->data_ready = true;
    staged_.insert_or_assign(self, patch);
  }
  // A RoundDone override that never reaches the template's leaves the patch
  // behind: land it here, not in a later round.
  struct Unstage {
    UniDataDevice& device;
    std::thread::id self;
    ~Unstage() {
      std::lock_guard<std::mutex> lock(device.record_mutex_);
      const auto left = device.staged_.find(self);
      if (left == device.staged_.end()) return;
      left->second.ApplyTo(device.data_);
      device.staged_.erase(left);
    }
  } unstage{*this, self};
  this->RoundDone();
}

template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::RoundDone() {
  // The round asked for now carries what this thread staged for it, even
  // when it has to wait behind the round it is asked from.
  StagedPatch patch;
  {
    std::lock_guard<std::mutex> lock(record_mutex_);
    const auto staged = staged_.find(std::this_thread::get_id());
    if (staged != staged_.end()) {
      patch = staged->second;
      staged_.erase(staged);
    }
  }
  rounds_.Run(std::move(patch), [this](const StagedPatch& own) { RunRound(own); });
}

template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::RunRound(const StagedPatch& patch) {
  {
    // One step: the round's own patch, the stamp and the snapshot, so the
    // round reports exactly the pass or the restore that asked for it.
    std::lock_guard<std::mutex> lock(record_mutex_);
    if (patch) patch->ApplyTo(data_);
    this->data_ready = true;
    this->data_time = boost::posix_time::second_clock::local_time();
    data_.time = get_ttime(this->data_time);
    report_ = data_;
  }
  // Report and history carry the same bytes, even if a pass writes the
  // record meanwhile; they stay put until the next round starts.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&report_);

  this->SendSP(TypeId, bytes, sizeof(Data), false);
  this->Reset();
  this->host_status = 1;
  this->threshold_result = false;
  this->RunCheckThreshold();

  switch (b_mode_.load()) {
    case 1: {
      this->GenJsonData();
      std::lock_guard<std::mutex> lock(mutex_);
      RunSignalPass();
      break;
    }
    case 5: {
      this->GenJsonData();
      std::lock_guard<std::mutex> lock(mutex_);
      CheckSignalThresholdMap(upThresholdMap_, true);
      CheckSignalThresholdMap(up2ThresholdMap_, true);
      CheckSignalThresholdMap(lowThresholdMap_, false);
      CheckSignalThresholdMap(low2ThresholdMap_, false);
      break;
    }
    default: break;
  }

  LogLine("rvSize is ", static_cast<long long>(this->rule_values.size()));
  const bool batch = this->DoBatchCheckThreshold(this->rule_values);
  this->threshold_result = this->threshold_result || batch;
  this->SaveDeviceHistory(bytes, sizeof(Data));
  this->rule_values.clear();
}

// The mode-1 pass over the [AI] signals; the caller holds mutex_.
template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::RunSignalPass() {
  // A current-values document that is not an object holds no signals.
  if (!currentValues_.isNull() && !currentValues_.isObject()) return;
  constexpr std::size_t kDerivedIdLength = 9;
  for (const auto& entry : aiSignalMap_) {
    const std::string signal_id = entry.second.first;
    const std::string signal_name = entry.second.second;
    const Json::Value& member = currentValues_[entry.first];
    if (member.isNull()) continue;
    // Without the characters at index 3 and 8 no derived id exists.
    if (signal_id.size() < kDerivedIdLength) continue;
    if (!member.isConvertibleTo(Json::realValue)) continue;
    std::string derived_id = signal_id;
    derived_id[3] = '6';
    derived_id[8] = '1';
    const float value = member.asFloat();
    this->CheckThreshold(derived_id, signal_name, value, 1);
    CheckAOReport(derived_id, signal_id, value);
  }
}
