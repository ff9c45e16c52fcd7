#include "host_program/binding/instance_bound_exchange.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bacnet/client/discovery.h"
#include "bacnet/client/peer_endpoint.h"
#include "bacnet/client/peer_address.h"

namespace loophost {
namespace {

class InstanceBoundExchange final : public BacnetExchange {
 public:
  InstanceBoundExchange(const bacnet::ClientSettings& settings, BindingSettings binding,
                        bacnet::ExchangeHooks hooks, std::shared_ptr<ForeignDeviceLink> link,
                        AddressObserver on_address)
      : settings_(settings),
        binding_(std::move(binding)),
        hooks_(std::move(hooks)),
        link_(std::move(link)),
        on_address_(std::move(on_address)) {
    bacnet::ExchangeHooks inner = hooks_;
    // The exchange lives inside this one: `this` outlives every call.
    inner.on_read = [this](const bacnet::ReadReport& report) {
      if (bound_) Count(report.outcome);
      if (hooks_.on_read) hooks_.on_read(report);
    };
    exchange_ = bacnet::MakeBacnetIpExchange(settings_, std::move(inner));
  }

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    bound_ = false;
    const std::optional<std::uint32_t> instance = bacnet::DeviceInstanceOf(peer_address);
    if (!instance) {
      if (peer_address != told_peer_) {
        told_peer_ = peer_address;
        Tell(peer_address);
      }
      return exchange_->SendReadProperty(peer_address, request);
    }
    if (instance != instance_) {
      instance_ = instance;
      address_.reset();
      known_.reset();
    }
    if (!address_ || unanswered_ >= binding_.rediscover_after) Seek(peer_address);
    if (!address_) return false;
    bound_ = true;
    return exchange_->SendReadProperty(address_->ToString(), request);
  }

  std::optional<float> ReceiveValue() override { return exchange_->ReceiveValue(); }

 private:
  // How a read at the found address ended: silence there counts towards
  // seeking the device anew; any answer (an Error too) clears the count.
  void Count(bacnet::ReadOutcome outcome) {
    if (outcome == bacnet::ReadOutcome::kStopped) return;
    const bool unanswered =
        outcome == bacnet::ReadOutcome::kTimeout || outcome == bacnet::ReadOutcome::kSendFailure;
    unanswered_ = unanswered ? unanswered_ + 1 : 0;
  }

  bool Stopped() const { return hooks_.Stopped(); }

  void Tell(const std::string& address) const {
    if (on_address_) on_address_(address);
  }

  void Log(const std::string& peer, const std::string& text) const { hooks_.Log(peer, text); }

  // Where the Who-Is goes, each with how it is sent.
  std::vector<bacnet::WhoIsTarget> Targets(const bacnet::UdpTransport& socket,
                                           const std::vector<bacnet::Endpoint>& given) const {
    std::vector<bacnet::WhoIsTarget> targets;
    targets.reserve(std::max<std::size_t>(given.size(), 1));
    for (const bacnet::Endpoint& to : given) targets.push_back({to, bacnet::WhoIsSending::kUnicast});
    if (targets.empty())
      targets.push_back({bacnet::DirectedBroadcast(socket, bacnet::kDefaultPort), bacnet::WhoIsSending::kBroadcast});
    return targets;
  }

  std::optional<bacnet::Endpoint> Find(std::uint32_t instance) const {
    if (link_) return link_->Find(instance, settings_.Timing(), hooks_.stop);
    std::vector<bacnet::Endpoint> given;
    for (const std::string& text : binding_.who_is_to) given.push_back(bacnet::PeerEndpoint(text));
    const std::unique_ptr<bacnet::UdpTransport> socket = bacnet::OpenCommissioningSocket(
        settings_.local_address,
        given.empty() ? std::nullopt : std::optional<bacnet::Endpoint>(given.front()),
        hooks_.stop);
    const bacnet::Discovery found =
        bacnet::Discover(*socket, Targets(*socket, given), bacnet::WhoIsRange{instance, instance},
                         settings_.Timing(), settings_.Timing().Deadline(), 1, hooks_.stop);
    if (found.devices.empty()) return std::nullopt;
    return found.devices.front().address;
  }

  // Finds the device anew; a failed search counts as the read's timeout.
  void Seek(const std::string& peer) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<bacnet::Endpoint> found;
    bacnet::ReadOutcome failure = bacnet::ReadOutcome::kTimeout;
    try {
      found = Find(*instance_);
    } catch (const std::runtime_error& error) {
      Log(peer, std::string("Who-Is failed: ") + error.what());
      failure = bacnet::ReadOutcome::kSendFailure;
    }
    if (Stopped()) failure = bacnet::ReadOutcome::kStopped;
    unanswered_ = 0;
    if (found) {
      if (found != known_) {
        Log(peer, known_ ? "moved from " + known_->ToString() + " to " + found->ToString()
                         : "found at " + found->ToString());
        Tell(found->ToString());
      }
      address_ = known_ = found;
      missing_told_ = false;
      return;
    }
    address_.reset();
    if (failure == bacnet::ReadOutcome::kTimeout && !missing_told_) {
      Log(peer, "not found by Who-Is");
      missing_told_ = true;
    }
    bacnet::ReadReport report;
    report.outcome = failure;
    report.waited = std::chrono::steady_clock::now() - started;
    if (hooks_.on_read) hooks_.on_read(report);
  }

  const bacnet::ClientSettings settings_;
  const BindingSettings binding_;
  const bacnet::ExchangeHooks hooks_;
  const std::shared_ptr<ForeignDeviceLink> link_;  // none: no BBMD
  const AddressObserver on_address_;
  std::string told_peer_;  // the host:port peer on_address_ was told
  std::unique_ptr<BacnetExchange> exchange_;
  std::optional<std::uint32_t> instance_;
  std::optional<bacnet::Endpoint> address_;  // of instance_, while it is bound
  std::optional<bacnet::Endpoint> known_;    // where instance_ was found last
  unsigned unanswered_ = 0;  // consecutive reads at address_ without an answer
  bool bound_ = false;       // the last request went to address_
  bool missing_told_ = false;
};

}  // namespace

std::unique_ptr<BacnetExchange> MakeInstanceBoundExchange(const bacnet::ClientSettings& settings,
                                                          const BindingSettings& binding,
                                                          bacnet::ExchangeHooks hooks,
                                                          std::shared_ptr<ForeignDeviceLink> link,
                                                          AddressObserver on_address) {
  return std::make_unique<InstanceBoundExchange>(settings, binding, std::move(hooks), std::move(link),
                                                 std::move(on_address));
}

}  // namespace loophost
