#include "recording_host.h"

#include "orv_vdevice.h"

namespace {

// Forwards to the host and remembers only which instance was asked for last, since ReceiveValue
// gets no request. It keeps a reference, so the host must outlive it.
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

// Null data yields an empty vector, whatever the length says.
std::vector<unsigned char> Bytes(const unsigned char* data, unsigned int length) {
  return data ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

}  // namespace

void RecordingHost::Script(unsigned int instance, ScriptedRead read) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripting an instance again replaces its earlier outcome.
  script_[instance] = read;
}

void RecordingHost::ScriptValues(const std::vector<float>& values) {
  // Instances are three apart: values[0] goes to 22199, values[1] to 22202 and values[2] to 22205.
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
  // Calls() returns a copy taken under the mutex, so the filtering needs no lock of its own.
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

bool RecordingHost::WaitFor(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) {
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
  // Notifies after the inner block has released the mutex, so a woken waiter does not run straight
  // into it. notify_all is needed because waiters may look for different names.
  arrived_.notify_all();
}

std::unique_ptr<BacnetExchange> RecordingHost::OpenBacnetExchange(const OrvVDevice&) {
  return std::make_unique<ScriptedExchange>(*this);
}

bool RecordingHost::Send(const std::string& peer, const ReadPropertyRequest& request) {
  std::function<void(unsigned int)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The hook is copied under the lock and called outside it. It may therefore call back into
    // this host, which would deadlock on the non-recursive mutex if it were still held.
    hook = on_send_;
  }
  HostCall call("Send");
  call.peer = peer;
  call.object_type = static_cast<unsigned int>(request.object_type);
  call.instance = request.object_instance;
  call.property = static_cast<unsigned int>(request.property);
  call.array_index = request.array_index;
  // Recorded before the outcome is known, so failed sends appear in the call list too.
  Record(std::move(call));
  if (hook) hook(request.object_instance);
  // The script is looked up after the hook has run, so a hook can still change the outcome of this
  // very request. An instance without a script entry counts as a failed send.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = script_.find(request.object_instance);
  return found != script_.end() && found->second.outcome != ScriptedRead::kSendFails;
}

std::optional<float> RecordingHost::Answer(std::uint32_t instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = script_.find(instance);
  // An outcome other than kValue gives no value, so a send can succeed and its answer still stay
  // away.
  if (found == script_.end() || found->second.outcome != ScriptedRead::kValue) return std::nullopt;
  return found->second.value;
}

void RecordingHost::SendSP(const OrvVDevice& device, int data_type_id, const unsigned char* data,
                           unsigned int length, bool immediate) {
  HostCall call("SendSP", device.data_id);
  call.data_type_id = data_type_id;
  call.immediate = immediate;
  call.length = length;
  call.bytes = Bytes(data, length);
  // Only the pointer is kept, for comparing addresses; the content is in the copied bytes, as the
  // device's buffer may change later.
  call.address = data;
  Record(std::move(call));
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read after recording, so the hook already finds this report in the call list.
    hook = on_send_sp_;
  }
  if (hook) hook();
}

void RecordingHost::Reset(const OrvVDevice& device) { Record(HostCall("Reset", device.data_id)); }

int RecordingHost::InitSetting(const OrvVDevice& device, const Json::Value& settings) {
  HostCall call("InitSetting", device.data_id);
  // Stored as text, which lets a test compare the settings without holding a JSON value.
  call.settings = settings.toStyledString();
  Record(std::move(call));
  // A fixed result that a test can recognise when the device passes it on.
  return 7;
}

void RecordingHost::CheckThreshold(const OrvVDevice& device, const std::string& signal_id,
                                   const std::string& signal_name, float value, int kind) {
  HostCall call("CheckThreshold", device.data_id);
  call.signal_id = signal_id;
  call.signal_name = signal_name;
  call.value = value;
  call.kind = kind;
  Record(std::move(call));
}

void RecordingHost::CheckThresholdBool(const OrvVDevice& device, int level, const std::string& key,
                                       const std::string& alarm_id, const std::string& value_text,
                                       const std::string& message, bool active, unsigned short kind) {
  HostCall call("CheckThresholdBool", device.data_id);
  call.level = level;
  call.key = key;
  call.alarm_id = alarm_id;
  call.value_text = value_text;
  call.message = message;
  call.active = active;
  call.kind = kind;
  Record(std::move(call));
}

void RecordingHost::CheckAOReport(const OrvVDevice& device, const std::string& signal_id, float value) {
  HostCall call("CheckAOReport", device.data_id);
  call.signal_id = signal_id;
  call.value = value;
  Record(std::move(call));
}

bool RecordingHost::DoBatchCheckThreshold(const OrvVDevice& device, const std::vector<rule_value>& rules) {
  HostCall call("DoBatchCheckThreshold", device.data_id);
  call.rule_count = rules.size();
  Record(std::move(call));
  std::lock_guard<std::mutex> lock(mutex_);
  return batch_result_;
}

void RecordingHost::SaveDeviceHistory(const OrvVDevice& device, const unsigned char* data,
                                      unsigned int length) {
  HostCall call("SaveDeviceHistory", device.data_id);
  call.length = length;
  call.bytes = Bytes(data, length);
  call.address = data;
  Record(std::move(call));
}
