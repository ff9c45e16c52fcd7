/*
 * Keeps this host registered with a BBMD and searches for devices through the same socket. A
 * thread of its own runs Renew, which registers, sleeps for half the time-to-live and registers
 * again. Find, called from other threads, waits for the first registration to end and then sends
 * its Who-Is. Two locks divide the work: use_ gives the socket to one exchange at a time, while
 * mutex_ guards the flags that wake_ signals.
 */
#include "host_program/run/foreign_device_link.h"

#include <iostream>
#include <stdexcept>

#include "bacnet/transport/posix_udp_transport.h"
#include "host_program/commission/discovery.h"
#include "host_program/commission/foreign_registration.h"

namespace loophost {
namespace {

// Where the socket binds: the address given, or the one the system routes
// to the BBMD through; any port.
bacnet::Endpoint LocalFor(const std::string& local_address, const bacnet::Endpoint& bbmd) {
  if (!local_address.empty()) {
    const bacnet::Decoded<bacnet::Endpoint> given = bacnet::ResolveEndpoint(local_address, 0);
    if (!given) throw std::runtime_error("bad bacnet.local_address: " + given.error());
    return given.value();
  }
  std::string error;
  const std::optional<std::uint32_t> source = bacnet::RouteSourceAddress(bbmd, error);
  if (!source) throw std::runtime_error("no route to the BBMD " + bbmd.ToString() + ": " + error);
  return bacnet::Endpoint{*source, 0};
}

void Tell(const std::string& text) { std::cout << ("bacnet: " + text + '\n') << std::flush; }

}  // namespace

// Returns before the first registration has ended. The thread is the last member, so everything
// Renew uses exists before it starts.
ForeignDeviceLink::ForeignDeviceLink(const std::string& local_address, const bacnet::Endpoint& bbmd,
                                     std::uint16_t time_to_live, std::chrono::milliseconds wait)
    : bbmd_(bbmd),
      time_to_live_(time_to_live),
      wait_(wait),
      socket_(LocalFor(local_address, bbmd)),
      thread_(&ForeignDeviceLink::Renew, this) {}

ForeignDeviceLink::~ForeignDeviceLink() {
  {
    // Set under the lock, so Renew cannot check the flag, miss the change and then sleep through
    // the notification. Raising the stop covers the other case, a registration still waiting for
    // its result.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_->Raise();
  wake_.notify_all();
  thread_.join();
}

void ForeignDeviceLink::Renew() {
  // Half the time-to-live: the next registration arrives well before the
  // BBMD's entry expires.
  const std::chrono::milliseconds interval(time_to_live_ * 500);
  for (;;) {
    Register();
    std::unique_lock<std::mutex> lock(mutex_);
    registering_ = false;
    wake_.notify_all();
    // True only when stopping; a timeout with the flag unset goes round to register again. A
    // time-to-live of 60 s gives a wait of 30,000 ms.
    if (wake_.wait_for(lock, interval, [this] { return stopping_; })) return;
  }
}

void ForeignDeviceLink::Register() {
  Registration registration;
  {
    std::lock_guard<std::mutex> use(use_);
    std::string error;
    const std::unique_ptr<bacnet::UdpTransport> transport = socket_.Use(stop_, error);
    try {
      // Thrown to the handler below, so a socket that cannot be used is recorded as no answer and
      // tried again at the next renewal.
      if (!transport) throw std::runtime_error(error);
      registration = RegisterForeignDevice(*transport, bbmd_, time_to_live_,
                                           std::chrono::steady_clock::now() + wait_);
    } catch (const std::runtime_error& failure) {
      registration.kind = Registration::Kind::kNoAnswer;
      registration.result = failure.what();
    }
  }
  // A wait cut short by the destructor says nothing about the BBMD, so it is not told.
  if (stop_->Raised()) return;
  const int kind = static_cast<int>(registration.kind);
  // Only a change of kind is told: accepted, accepted, no answer, no answer, accepted gives three
  // lines. Only the renewal thread touches told_, so it needs no lock.
  if (told_ == kind) return;
  told_ = kind;
  if (registration.kind != Registration::Kind::kAccepted)
    return Tell(RegistrationFailureText(bbmd_, registration));
  Tell("registered as a foreign device with the BBMD " + bbmd_.ToString() + " for " +
       std::to_string(time_to_live_) + " s");
}

std::optional<bacnet::Endpoint> ForeignDeviceLink::Find(std::uint32_t instance,
                                                        std::chrono::steady_clock::time_point until,
                                                        std::shared_ptr<const bacnet::ExchangeStop> stop) {
  {
    // A Who-Is before the first registration ended would be refused.
    std::unique_lock<std::mutex> lock(mutex_);
    // Also goes on when the time runs out or the link is stopping; the search below then gets the
    // same deadline. A registration that failed counts as ended too.
    wake_.wait_until(lock, until, [this] { return !registering_ || stopping_; });
  }
  std::lock_guard<std::mutex> use(use_);
  std::string error;
  const std::unique_ptr<bacnet::UdpTransport> transport = socket_.Use(std::move(stop), error);
  if (!transport) throw std::runtime_error("cannot use the socket registered with the BBMD: " + error);
  const Discovery found = Discover(*transport, bbmd_, WhoIsSending::kThroughBbmd,
                                   bacnet::WhoIsRange{instance, instance}, until, 1);
  if (found.devices.empty()) return std::nullopt;
  return found.devices.front().address;
}

}  // namespace loophost
