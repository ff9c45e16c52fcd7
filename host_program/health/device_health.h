#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "bacnet/host_adapter/read_report.h"
#include "host_program/record/loop_record.h"

namespace loophost {

// Why a read failed; the order of the status file's "cause" labels.
enum class ReadFailure { kTimeout, kError, kReject, kAbort, kMalformed, kSendFailure, kStopped };
constexpr std::size_t kReadFailureCount = 7;
const char* CauseName(ReadFailure cause);  // "timeout", "send_failure", ...

// Upper bounds of the pass-duration histogram, in seconds (the last bucket is +Inf).
extern const std::array<double, 16> kPassSecondsBounds;

// What one device's reads and rounds have done, counted on its thread and
// read from any other.
class DeviceHealth {
 public:
  struct Snapshot {
    unsigned data_id = 0;
    std::string model;
    std::uint64_t reads = 0;
    std::array<std::uint64_t, kReadFailureCount> failed{};
    std::uint64_t retries = 0;
    std::uint64_t skipped = 0;  // datagrams that answered nothing asked
    std::uint64_t rounds = 0;
    double last_good_round = 0;                            // Unix time in seconds; 0: none yet
    std::optional<std::array<float, kValueCount>> values;  // of the last round; nothing before one
    LabelSnapshot labels;                                  // the last round's; null until read
    std::uint64_t consecutive_failed_passes = 0;
    std::optional<ReadFailure> last_failure;  // of the last failed read not cut by the stop
    std::array<std::uint64_t, kPassSecondsBounds.size() + 1> pass_buckets{};  // not cumulative
    double pass_seconds_sum = 0;

    std::uint64_t FailedReads() const;
  };

  DeviceHealth(unsigned data_id, std::string model) : data_id_(data_id), model_(std::move(model)) {}

  // A read ended. A pass is the reads since the last round or failed read:
  // the loop device ends its pass at its first failed read. A round with no
  // read before it is a pass of its own. Both tell whether they began a pass.
  bool ReadEnded(const bacnet::ReadReport& report);
  // A round ended with this record, its last good round when it came.
  bool RoundDone(const LoopRecord& record);
  Snapshot Take() const;
  // A device of this data id made anew with another model.
  void Rename(const std::string& model);

 private:
  // True when this event is the first of a pass.
  bool PassGoesOn();
  void PassEnded();

  const unsigned data_id_;
  mutable std::mutex mutex_;  // guards model_, counts_, pass_time_ and in_pass_
  std::string model_;
  Snapshot counts_;
  std::chrono::steady_clock::duration pass_time_{};
  bool in_pass_ = false;
};

// Every configured device's health, by data id. Entries stay until
// Retain drops them, which the host calls only once their devices are gone,
// so references to them stay valid while a device may count.
class HealthTable {
 public:
  // The entry of a configured device, taking its model.
  DeviceHealth& Add(unsigned data_id, const std::string& model);
  // Drops the entries of every data id but these.
  void Retain(const std::vector<unsigned>& data_ids);
  // The device's entry; one is made (with an empty model) for an unknown id.
  DeviceHealth& For(unsigned data_id);
  std::vector<DeviceHealth::Snapshot> Take() const;

 private:
  mutable std::shared_mutex mutex_;  // guards devices_ (the map, not the entries: each has its own)
  std::map<unsigned, std::unique_ptr<DeviceHealth>> devices_;
};

}  // namespace loophost
