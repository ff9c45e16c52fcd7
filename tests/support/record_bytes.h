#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "recording_host.h"
#include "zelk_loop_t_b_data.h"

// Fields of a record as the host received it (a report or a history entry).
inline std::uint32_t RecordId(const std::vector<unsigned char>& record) {
  if (record.size() != sizeof(zelk_loop_t_b_Data_t)) throw std::length_error("not a record");
  std::uint32_t id = 0;
  std::memcpy(&id, record.data() + offsetof(zelk_loop_t_b_Data_t, id), sizeof id);
  return id;
}

inline std::vector<float> RecordValues(const std::vector<unsigned char>& record) {
  if (record.size() != sizeof(zelk_loop_t_b_Data_t)) throw std::length_error("not a record");
  constexpr std::size_t kCount = sizeof(zelk_loop_t_b_Data_t::values) / sizeof(float);
  std::vector<float> values(kCount);
  std::memcpy(values.data(), record.data() + offsetof(zelk_loop_t_b_Data_t, values), kCount * sizeof(float));
  return values;
}

// A record's id and values: all of it but the time, which each round sets anew.
inline std::vector<unsigned char> RecordWithoutTime(const std::vector<unsigned char>& record) {
  if (record.size() != sizeof(zelk_loop_t_b_Data_t)) throw std::length_error("not a record");
  return std::vector<unsigned char>(record.begin(), record.begin() + offsetof(zelk_loop_t_b_Data_t, time));
}

// The record as the device holds it now: what a round reports. Runs one
// round, so its host calls follow the ones already recorded.
template <typename Device>
std::vector<unsigned char> ReportedRecord(RecordingHost& host, Device& device) {
  device.RoundDone();
  const std::vector<HostCall> reports = host.CallsNamed("SendSP");
  if (reports.empty()) throw std::runtime_error("the round reported nothing");
  return reports.back().bytes;
}
