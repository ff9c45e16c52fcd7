#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <json/value.h>

#include "orv_bacnet_device.h"
#include "record_patch.h"
#include "round_serializer.h"
#include "threshold_entry.h"
#include "ttime.h"

// A host device with one fixed-size record: the concrete device fills the
// record's values, the template stamps, reports, evaluates and stores it.
// Data must be a trivially copyable record with fields id, values and time.
template <typename Data, typename Base, int TypeId>
class UniDataDevice : public Base {
  static_assert(std::is_trivially_copyable<Data>::value, "the record is copied as bytes");

 public:
  using Base::LoadFromCache;
  using ThresholdMap = std::map<std::string, ThresholdEntry>;

  static constexpr std::size_t kValueCount = std::extent<decltype(Data::values)>::value;

  UniDataDevice() {
    std::memset(static_cast<void*>(&data_), 0, sizeof(Data));
    std::memset(static_cast<void*>(&report_), 0, sizeof(Data));
  }
  ~UniDataDevice() override = default;

  bool LoadFromCache(const unsigned char* bytes, int count) override;
  void RoundDone() override;
  int InitSetting(const Json::Value& settings) override;
  virtual void RunCheckThreshold() {}
  virtual void GenJsonData() {}

  void CheckSignalThresholdMap(ThresholdMap& table, bool upper);
  bool CheckAOReport(const std::string& fallback_id, const std::string& signal_id, float value);

 protected:
  // Record access from any thread; values go in by byte copy (a patch)
  // because the packed record's floats may be unaligned.
  void StoreValues(const float* values, std::size_t count) {
    const RecordPatch<Data> patch = RecordPatch<Data>::Values(values, count * sizeof(float));
    std::lock_guard<std::mutex> lock(record_mutex_);
    patch.ApplyTo(data_);
  }
  void StoreRecordId(unsigned int id) {
    std::lock_guard<std::mutex> lock(record_mutex_);
    data_.id = id;
  }
  Data RecordSnapshot() const {
    std::lock_guard<std::mutex> lock(record_mutex_);
    return data_;
  }
  // Ends a complete pass: its values land in the record together with the
  // round's stamp, so a cache restore falls wholly before or after them.
  void RoundWithValues(const float (&values)[kValueCount]) {
    RoundWith(RecordPatch<Data>::Values(values, sizeof values));
  }

  Data data_;
  std::atomic<int> b_mode_{1};
  std::map<std::string, std::string> signalIdMap_;
  std::map<std::string, std::string> signalNameMap_;
  std::map<std::string, std::string> alarmSignalIdMap_;
  ThresholdMap upThresholdMap_;
  ThresholdMap up2ThresholdMap_;
  ThresholdMap lowThresholdMap_;
  ThresholdMap low2ThresholdMap_;
  // Guards the signal, alarm and threshold tables above, currentValues_ and aiSignalMap_.
  std::mutex mutex_;
  Json::Value currentValues_;
  std::map<std::string, std::pair<std::string, std::string>> aiSignalMap_;

 private:
  using StagedPatch = std::optional<RecordPatch<Data>>;

  void RunRound(const StagedPatch& patch);
  // Runs RoundDone with the patch applied at its stamp.
  void RoundWith(const RecordPatch<Data>& patch);
  void RunSignalPass();
  // The settings of modes 1, 3 and 5, steps of InitSetting.
  void LoadSignalDictionary();
  void LoadSignalIdSettings(const Json::Value& settings);
  void LoadThresholdSettings(const Json::Value& settings);

  // Guards the record bytes, the staged patches and data_ready; a leaf lock,
  // never held while the host is called.
  mutable std::mutex record_mutex_;
  // The patch a thread hands to the round it asks for next.
  std::map<std::thread::id, RecordPatch<Data>> staged_;
  // What the last round reported and stored: the host may keep the pointer
  // until the next round starts.
  Data report_;
  RoundSerializer<StagedPatch> rounds_;
};

#include "uni_data_device_evaluation.h"
#include "uni_data_device_round.h"
#include "uni_data_device_settings.h"
