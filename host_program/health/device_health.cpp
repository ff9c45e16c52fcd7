#include "host_program/health/device_health.h"

#include <algorithm>

namespace loophost {
namespace {

std::size_t CauseIndex(bacnet::ReadOutcome outcome) {
  switch (outcome) {
    case bacnet::ReadOutcome::kTimeout: return static_cast<std::size_t>(ReadFailure::kTimeout);
    case bacnet::ReadOutcome::kError: return static_cast<std::size_t>(ReadFailure::kError);
    case bacnet::ReadOutcome::kReject: return static_cast<std::size_t>(ReadFailure::kReject);
    case bacnet::ReadOutcome::kAbort: return static_cast<std::size_t>(ReadFailure::kAbort);
    case bacnet::ReadOutcome::kMalformed: return static_cast<std::size_t>(ReadFailure::kMalformed);
    case bacnet::ReadOutcome::kSendFailure: return static_cast<std::size_t>(ReadFailure::kSendFailure);
    case bacnet::ReadOutcome::kStopped:
    case bacnet::ReadOutcome::kValue: break;
  }
  return static_cast<std::size_t>(ReadFailure::kStopped);
}

}  // namespace

// From a loopback read (well under a millisecond) to several timeouts.
const std::array<double, 16> kPassSecondsBounds{0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                                0.2,    0.5,   1,     2,     5,    10,   30,   60};

const char* CauseName(ReadFailure cause) {
  static const char* const kNames[kReadFailureCount] = {"timeout",   "error",        "reject", "abort",
                                                        "malformed", "send_failure", "stopped"};
  return kNames[static_cast<std::size_t>(cause)];
}

std::uint64_t DeviceHealth::Snapshot::FailedReads() const {
  std::uint64_t total = 0;
  for (const std::uint64_t count : failed) total += count;
  return total;
}

bool DeviceHealth::ReadEnded(const bacnet::ReadReport& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool began = PassGoesOn();
  ++counts_.reads;
  counts_.retries += report.retries;
  counts_.skipped += report.skipped;
  pass_time_ += report.waited;
  if (report.outcome == bacnet::ReadOutcome::kValue) return began;
  const std::size_t cause = CauseIndex(report.outcome);
  ++counts_.failed[cause];
  if (cause != static_cast<std::size_t>(ReadFailure::kStopped))
    counts_.last_failure = static_cast<ReadFailure>(cause);
  ++counts_.consecutive_failed_passes;
  PassEnded();
  return began;
}

bool DeviceHealth::RoundDone(const LoopRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool began = PassGoesOn();
  ++counts_.rounds;
  counts_.last_good_round = std::chrono::duration<double>(record.received.time_since_epoch()).count();
  counts_.values = record.values;
  counts_.labels = record.labels;
  counts_.consecutive_failed_passes = 0;
  PassEnded();
  return began;
}

// The caller must hold mutex_, as for PassEnded; locking it again here would deadlock.
bool DeviceHealth::PassGoesOn() {
  const bool began = !in_pass_;
  in_pass_ = true;
  return began;
}

void DeviceHealth::PassEnded() {
  in_pass_ = false;
  const double seconds = std::chrono::duration<double>(pass_time_).count();
  pass_time_ = {};
  // Finds the first bound not below the time, so bounds are inclusive: 0.03 s goes to the bucket
  // for 0.05, exactly 60 s to the one for 60. For 75 s the search returns end(), which is index
  // 16, the extra +Inf bucket.
  const auto bucket = std::lower_bound(kPassSecondsBounds.begin(), kPassSecondsBounds.end(), seconds);
  ++counts_.pass_buckets[static_cast<std::size_t>(bucket - kPassSecondsBounds.begin())];
  counts_.pass_seconds_sum += seconds;
}

DeviceHealth::Snapshot DeviceHealth::Take() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Snapshot snapshot = counts_;
  // counts_ never carries the id or model; they are filled in on the copy.
  snapshot.data_id = data_id_;
  snapshot.model = model_;
  return snapshot;
}

void DeviceHealth::Rename(const std::string& model) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = model;
}

DeviceHealth& HealthTable::Add(unsigned data_id, const std::string& model) {
  const std::unique_lock<std::shared_mutex> lock(mutex_);
  std::unique_ptr<DeviceHealth>& entry = devices_[data_id];
  if (!entry)
    entry = std::make_unique<DeviceHealth>(data_id, model);
  else
    entry->Rename(model);
  return *entry;
}

DeviceHealth& HealthTable::For(unsigned data_id) {
  {
    // Every read of every device looks its entry up: readers share the lock,
    // so the lookups never wait on one another.
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = devices_.find(data_id);
    if (found != devices_.end()) return *found->second;
  }
  const std::unique_lock<std::shared_mutex> lock(mutex_);
  std::unique_ptr<DeviceHealth>& entry = devices_[data_id];
  if (!entry) entry = std::make_unique<DeviceHealth>(data_id, "");
  return *entry;
}

void HealthTable::Retain(const std::vector<unsigned>& data_ids) {
  const std::unique_lock<std::shared_mutex> lock(mutex_);
  for (auto entry = devices_.begin(); entry != devices_.end();)
    entry = std::find(data_ids.begin(), data_ids.end(), entry->first) == data_ids.end()
                ? devices_.erase(entry)
                : std::next(entry);
}

std::vector<DeviceHealth::Snapshot> HealthTable::Take() const {
  const std::shared_lock<std::shared_mutex> lock(mutex_);
  std::vector<DeviceHealth::Snapshot> snapshots;
  for (const auto& entry : devices_) snapshots.push_back(entry.second->Take());
  return snapshots;
}

}  // namespace loophost
