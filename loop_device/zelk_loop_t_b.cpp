#include "zelk_loop_t_b.h"

#include <chrono>
#include <exception>

#include "log_line.h"

namespace {
constexpr std::chrono::seconds kPause(5);
}

zelk_loop_t_b::zelk_loop_t_b() {
  device_type = "zelk_loop_t_b";
  socket_option_flag = true;
}

zelk_loop_t_b::~zelk_loop_t_b() {
  stop_.Request();
  if (sampleThread_ && sampleThread_->joinable()) sampleThread_->join();
}

int zelk_loop_t_b::InitSetting(const Json::Value& settings) {
  StoreRecordId(data_id);
  {
    // Two host threads may give a new device its first settings at once.
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (!sampleThread_)
      sampleThread_ = std::make_unique<std::thread>(&zelk_loop_t_b::sample_data, this, nullptr);
  }
  return zelk_loop_t_b_Base::InitSetting(settings);
}

int zelk_loop_t_b::RefreshStatus() { return 0; }
int zelk_loop_t_b::process_data(int, unsigned char*, int) { return 0; }
void zelk_loop_t_b::RunCheckThreshold() {}

void zelk_loop_t_b::sample_data(void*) {
  while (!StopRequested()) {
    // An escaping exception would end the host process with std::terminate.
    try {
      do_sample();
    } catch (const std::exception& error) {
      LogLine("zelk_loop_t_b sampling pass failed: ", error.what());
    }
    stop_.SleepFor(kPause);
  }
}

void zelk_loop_t_b::do_sample() {
  LogLine("zelk_loop_t_b::RefreshStatus");
  if (peer_address.empty()) return;
  float values[kInputCount] = {};
  const unsigned read = ReadInputs(values);
  // Destruction during the last read cuts the pass as during any other.
  if (read == kInputCount && !StopRequested())
    RoundWithValues(values);
  else
    StoreValues(values, read);  // what was read before the failure stays
}

unsigned zelk_loop_t_b::ReadInputs(float (&values)[kInputCount]) {
  for (unsigned k = 0; k < kInputCount; ++k) {
    // A device being destroyed abandons its pass after the exchange in progress.
    if (StopRequested()) return k;
    const unsigned instance = loop_layout::InputInstance(k);
    // No device lock is held here: a host thread that holds the exchange lock
    // may restore or run a round meanwhile.
    boost::unique_lock<boost::mutex> exchange(exchange_mutex);
    if (!Send_Read_Property_Request_Address(OBJECT_ANALOG_INPUT, instance, PROP_PRESENT_VALUE,
                                            BACNET_ARRAY_ALL)) {
      LogLine("send failed");
      return k;
    }
    if (!Receive()) {
      LogLine("receive failed");
      return k;
    }
    values[k] = received_value;
    LogLine(peer_address, " get 0 ", instance, " value:", values[k]);
  }
  return kInputCount;
}
