#include "host_program/health/service_status.h"

#include "host_program/log/log_sink.h"

namespace loophost {

ServiceStatus::ServiceStatus(Send send, const HostCounters& counters, Timing timing, bool start_thread)
    : send_(std::move(send)), counters_(counters), timing_(timing), watch_(timing.quiet) {
  if (start_thread) thread_ = std::thread([this] { Run(); });
}

ServiceStatus::~ServiceStatus() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ServiceStatus::SetPeers(std::map<unsigned, std::string> peers) {
  const std::lock_guard<std::mutex> lock(mutex_);
  peers_ = std::move(peers);
}

bool ServiceStatus::Look(DeviceWatch::Clock::time_point now) {
  const std::vector<DeviceHealth::Snapshot> devices = counters_.health.Take();
  std::vector<DeviceNotice> notices;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    notices = watch_.See(devices, peers_, now);
  }
  for (const DeviceNotice& notice : notices) Log(notice.priority, notice.text, notice.fields);
  std::string text = DevicesStatusText(devices);
  const bool due = !last_sent_ || now - *last_sent_ >= timing_.refresh;
  if (text == last_text_ && !due) return false;
  last_sent_ = now;
  last_text_ = std::move(text);
  return send_ && send_("STATUS=" + last_text_);
}

void ServiceStatus::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, timing_.period, [this] { return stopping_; })) {
    lock.unlock();
    Look(DeviceWatch::Clock::now());
    lock.lock();
  }
}

}  // namespace loophost
