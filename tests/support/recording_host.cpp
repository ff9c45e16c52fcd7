#include "recording_host.h"

#include "orv_vdevice.h"

namespace {

class ScriptedExchange final : public BacnetExchange {
 public:
  explicit ScriptedExchange(RecordingHost& host) : host_(host) {}
  bool SendReadProperty(const std::string& peer, const ReadPropertyRequest& request) override {
    last_instance_ = request.object_instance;
    return host_.Send(peer, request);
  }
  std::optional<float> ReceiveValue() override { return host_.Answer(last_instance_); }

 private:
  RecordingHost& host_;
  std::uint32_t last_instance_ = 0;
};

std::vector<unsigned char> Bytes(const unsigned char* data, unsigned int length) {
  return data ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

}  // namespace

void RecordingHost::Script(unsigned int instance, ScriptedRead read) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_[instance] = read;
}

void RecordingHost::ScriptValues(const std::vector<float>& values) {
  for (std::size_t k = 0; k < values.size(); ++k)
    Script(static_cast<unsigned int>(22199 + 3 * k), {ScriptedRead::kValue, values[k]});
}

void RecordingHost::OnSend(std::function<void(unsigned int)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_send_ = std::move(hook);
}

void RecordingHost::OnSendSP(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_send_sp_ = std::move(hook);
}

void RecordingHost::SetBatchResult(bool result) {
  std::lock_guard<std::mutex> lock(mutex_);
  batch_result_ = result;
}

std::vector<HostCall> RecordingHost::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<HostCall> RecordingHost::CallsNamed(const std::string& name) const {
  std::vector<HostCall> named;
  for (const HostCall& call : Calls())
    if (call.name == name) named.push_back(call);
  return named;
}

std::vector<std::string> RecordingHost::CallNames() const {
  std::vector<std::string> names;
  for (const HostCall& call : Calls()) names.push_back(call.name);
  return names;
}

void RecordingHost::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

bool RecordingHost::WaitFor(const std::string& name, std::size_t count,
                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const HostCall& call : calls_) seen += call.name == name;
    return seen >= count;
  });
}

void RecordingHost::Record(HostCall call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  arrived_.notify_all();
}

std::unique_ptr<BacnetExchange> RecordingHost::OpenBacnetExchange(const OrvVDevice&) {
  return std::make_unique<ScriptedExchange>(*this);
}

bool RecordingHost::Send(const std::string& peer, const ReadPropertyRequest& request) {
  std::function<void(unsigned int)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = on_send_;
  }
  Record({"Send", 0, {peer},
          {static_cast<double>(request.object_type), static_cast<double>(request.object_instance),
           static_cast<double>(request.property), static_cast<double>(request.array_index)},
          {}});
  if (hook) hook(request.object_instance);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = script_.find(request.object_instance);
  return found != script_.end() && found->second.outcome != ScriptedRead::kSendFails;
}

std::optional<float> RecordingHost::Answer(std::uint32_t instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = script_.find(instance);
  if (found == script_.end() || found->second.outcome != ScriptedRead::kValue) return std::nullopt;
  return found->second.value;
}

void RecordingHost::SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data,
                           unsigned int length, bool immediate) {
  Record({"SendSP", device.data_id, {}, {double(data_type_id), double(length), double(immediate)},
          Bytes(data, length), data});
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = on_send_sp_;
  }
  if (hook) hook();
}

void RecordingHost::Reset(const OrvVDevice& device) { Record({"Reset", device.data_id, {}, {}, {}}); }

int RecordingHost::InitSetting(const OrvVDevice& device, const Json::Value& settings) {
  Record({"InitSetting", device.data_id, {settings.toStyledString()}, {}, {}});
  return 7;
}

void RecordingHost::CheckThreshold(const OrvVDevice& device, const std::string& signal_id,
                                   const std::string& signal_name, float value, int kind) {
  Record({"CheckThreshold", device.data_id, {signal_id, signal_name}, {value, double(kind)}, {}});
}

void RecordingHost::CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                                       const std::string& alarm_id, const std::string& value_text,
                                       const std::string& message, bool active,
                                       unsigned short kind) {
  Record({"CheckThresholdBool", device.data_id, {key, alarm_id, value_text, message},
          {double(level), double(active), double(kind)}, {}});
}

void RecordingHost::CheckAOReport(const OrvVDevice& device, const std::string& signal_id,
                                  float value) {
  Record({"CheckAOReport", device.data_id, {signal_id}, {value}, {}});
}

bool RecordingHost::DoBatchCheckThreshold(const OrvVDevice& device,
                                          const std::vector<rule_value>& rules) {
  Record({"DoBatchCheckThreshold", device.data_id, {}, {double(rules.size())}, {}});
  std::lock_guard<std::mutex> lock(mutex_);
  return batch_result_;
}

void RecordingHost::SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data,
                                      unsigned int length) {
  Record({"SaveDeviceHistory", device.data_id, {}, {double(length)}, Bytes(data, length), data});
}
