#include "bacnet/host_adapter/bacnet_ip_services.h"

#include <utility>

#include "bacnet/host_adapter/bacnet_ip_exchange.h"

namespace bacnet {

BacnetIpServices::BacnetIpServices(ClientSettings settings) : settings_(std::move(settings)) {}

std::unique_ptr<BacnetExchange> BacnetIpServices::OpenBacnetExchange(const OrvVDevice& device) {
  return MakeBacnetIpExchange(settings_, ExchangeHooks{StopSwitchFor(device), {}, {}});
}

void BacnetIpServices::StopExchanges() {
  std::lock_guard<std::mutex> lock(stops_mutex_);
  // Stays set, so StopSwitchFor also raises the switch of an exchange opened later.
  all_stopped_ = true;
  for (const auto& entry : stops_)
    if (const std::shared_ptr<ExchangeStop> stop = entry.second.lock()) stop->Raise();
}

void BacnetIpServices::StopExchangesOf(const OrvVDevice& device) {
  std::lock_guard<std::mutex> lock(stops_mutex_);
  const auto entry = stops_.find(&device);
  if (entry == stops_.end()) return;
  if (const std::shared_ptr<ExchangeStop> stop = entry->second.lock()) stop->Raise();
}

std::shared_ptr<ExchangeStop> BacnetIpServices::StopSwitchFor(const OrvVDevice& device) {
  std::lock_guard<std::mutex> lock(stops_mutex_);
  // A switch whose exchanges are all gone belonged to a destroyed device
  // (perhaps at this very address: its slot's switch is then made anew).
  // They are swept out once the map has doubled since the last sweep: a
  // sweep on every call made starting N devices cost N * N / 2 looks.
  if (stops_.size() >= 2 * swept_size_) {
    for (auto entry = stops_.begin(); entry != stops_.end();)
      entry = entry->second.expired() ? stops_.erase(entry) : std::next(entry);
    swept_size_ = stops_.size();
  }
  std::weak_ptr<ExchangeStop>& slot = stops_[&device];
  std::shared_ptr<ExchangeStop> stop = slot.lock();
  if (!stop) {
    stop = std::make_shared<ExchangeStop>();
    slot = stop;
  }
  if (all_stopped_) stop->Raise();
  return stop;
}

}  // namespace bacnet
