#include "bacnet/client/foreign_device.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "bacnet/client/discovery.h"

namespace bacnet {

ForeignDevice::ForeignDevice(const Endpoint& local, const Endpoint& bbmd, std::uint16_t time_to_live,
                             std::chrono::milliseconds wait, Observer told)
    : bbmd_(bbmd),
      time_to_live_(time_to_live),
      wait_(wait),
      told_(std::move(told)),
      socket_(local),
      thread_(&ForeignDevice::Renew, this) {}

ForeignDevice::~ForeignDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_->Raise();
  wake_.notify_all();
  thread_.join();
}

void ForeignDevice::Renew() {
  // Half the time-to-live: the next registration arrives well before the
  // BBMD's entry expires.
  const std::chrono::milliseconds interval(time_to_live_ * 500);
  bool held = true;  // the first turn is this thread's from the start
  for (;;) {
    if (held || turn_.Take(stop_.get(), std::chrono::steady_clock::time_point::max())) {
      const Registration registration = Register();
      turn_.Release();
      if (!stop_->Raised() && told_) told_(registration);
    }
    held = false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, interval, [this] { return stopping_; })) return;
  }
}

Registration ForeignDevice::Register() {
  std::string error;
  const std::unique_ptr<UdpTransport> transport = socket_.Use(stop_, error);
  try {
    if (!transport) throw std::runtime_error(error);
    return RegisterForeignDevice(*transport, bbmd_, time_to_live_, wait_, stop_);
  } catch (const std::runtime_error& failure) {
    return Registration{Registration::Kind::kNoAnswer, failure.what()};
  }
}

std::optional<Endpoint> ForeignDevice::Find(std::uint32_t instance, RequestTiming timing,
                                            std::shared_ptr<const ExchangeStop> stop) {
  const std::chrono::steady_clock::time_point deadline = timing.Deadline();
  if (!turn_.Take(stop.get(), deadline)) return std::nullopt;
  // The turn goes back however the search ends.
  const std::unique_ptr<const SocketTurn, void (*)(const SocketTurn*)> given_back(
      &turn_, [](const SocketTurn* turn) { turn->Release(); });
  std::string error;
  const std::unique_ptr<UdpTransport> transport = socket_.Use(stop, error);
  if (!transport) throw std::runtime_error("cannot use the socket registered with the BBMD: " + error);
  const Discovery found = Discover(*transport, {WhoIsTarget{bbmd_, WhoIsSending::kThroughBbmd}},
                                   WhoIsRange{instance, instance}, timing, deadline, 1, std::move(stop));
  if (found.devices.empty()) return std::nullopt;
  return found.devices.front().address;
}

}  // namespace bacnet
