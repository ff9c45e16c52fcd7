#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_services.h"

// Seven present values for ScriptValues when any distinct ones will do.
inline const std::vector<float> kSampledValues{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};

// One call the device made into the host, with what it passed; each kind of
// call fills the fields of its own parameters and leaves the others empty.
struct HostCall {
  explicit HostCall(std::string call_name, unsigned int device_data_id = 0)
      : name(std::move(call_name)), data_id(device_data_id) {}

  std::string name;
  unsigned int data_id = 0;
  // Send (the scripted exchange's ReadProperty request)
  std::string peer;
  unsigned int object_type = 0;
  unsigned int instance = 0;
  unsigned int property = 0;
  std::uint32_t array_index = 0;
  // SendSP
  int data_type_id = 0;
  bool immediate = false;
  // SendSP and SaveDeviceHistory: the record as handed over, and where it was,
  // for a host that keeps the pointer.
  unsigned int length = 0;
  std::vector<unsigned char> bytes;
  const unsigned char* address = nullptr;
  // CheckThreshold and CheckAOReport; value and kind also CheckThresholdBool
  std::string signal_id;
  std::string signal_name;
  float value = 0.0f;
  int kind = 0;
  // CheckThresholdBool
  int level = 0;
  std::string key;
  std::string alarm_id;
  std::string value_text;
  std::string message;
  bool active = false;
  // DoBatchCheckThreshold
  std::size_t rule_count = 0;
  // InitSetting: the settings document as styled text
  std::string settings;
  std::thread::id thread = std::this_thread::get_id();
};

// What the scripted exchange answers for one object instance.
struct ScriptedRead {
  enum Outcome { kValue, kSendFails, kReceiveFails } outcome = kValue;
  float value = 0.0f;
};

// Host services that record every call and answer BACnet reads from a script
// (per instance; an instance not in the script fails to send).
class RecordingHost : public HostServices {
 public:
  void Script(unsigned int instance, ScriptedRead read);
  void ScriptValues(const std::vector<float>& values);  // instances 22199 + 3k
  // Runs on the device thread inside each send, before the script answers.
  void OnSend(std::function<void(unsigned int instance)> hook);
  void SetBatchResult(bool result);
  // Runs inside SendSP, on the round's thread.
  void OnSendSP(std::function<void()> hook);

  std::vector<HostCall> Calls() const;
  std::vector<HostCall> CallsNamed(const std::string& name) const;
  std::vector<std::string> CallNames() const;
  void Clear();
  // Waits until at least count calls of that name arrived; false on timeout.
  bool WaitFor(const std::string& name, std::size_t count, std::chrono::milliseconds timeout);

  std::unique_ptr<BacnetExchange> OpenBacnetExchange(const OrvVDevice& device) override;
  void SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data, unsigned int length,
              bool immediate) override;
  void Reset(const OrvVDevice& device) override;
  int InitSetting(const OrvVDevice& device, const Json::Value& settings) override;
  void CheckThreshold(const OrvVDevice& device, const std::string& signal_id, const std::string& signal_name,
                      float value, int kind) override;
  void CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                          const std::string& alarm_id, const std::string& value_text,
                          const std::string& message, bool active, unsigned short kind) override;
  void CheckAOReport(const OrvVDevice& device, const std::string& signal_id, float value) override;
  bool DoBatchCheckThreshold(const OrvVDevice& device, const std::vector<rule_value>& rules) override;
  void SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data, unsigned int length) override;

  // Notes a call that did not come through the host services (a device hook).
  void Record(HostCall call);

  // Used by the scripted exchange.
  bool Send(const std::string& peer, const ReadPropertyRequest& request);
  std::optional<float> Answer(std::uint32_t instance);

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HostCall> calls_;
  std::map<unsigned int, ScriptedRead> script_;
  std::function<void(unsigned int)> on_send_;
  std::function<void()> on_send_sp_;
  bool batch_result_ = false;
};
