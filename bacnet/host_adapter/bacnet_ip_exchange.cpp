#include "bacnet/host_adapter/bacnet_ip_exchange.h"

#include <utility>

#include "bacnet/client/read_property_answer.h"
#include "bacnet/client/request_engine.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/transport/name_lookup.h"
#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

ReadOutcome OutcomeOf(ReplyOutcome::Kind kind) {
  switch (kind) {
    case ReplyOutcome::Kind::kValue:
      return ReadOutcome::kValue;
    case ReplyOutcome::Kind::kError:
      return ReadOutcome::kError;
    case ReplyOutcome::Kind::kReject:
      return ReadOutcome::kReject;
    case ReplyOutcome::Kind::kAbort:
      return ReadOutcome::kAbort;
    case ReplyOutcome::Kind::kMalformed:
    case ReplyOutcome::Kind::kUnrelated:
      break;
  }
  return ReadOutcome::kMalformed;
}

std::string Milliseconds(Clock::duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) +
         " ms";
}

// A host's address, numeric at once, a name through a lookup that may span
// several reads: each waits for it only until its own deadline.
class AddressResolution {
 public:
  explicit AddressResolution(Resolver resolver) : resolver_(std::move(resolver)) {}

  // Nothing, with the reason in error, when the address is not known by the
  // deadline or the wake.
  std::optional<Endpoint> Resolve(const std::string& host, std::uint16_t port,
                                  Clock::time_point deadline, const ExchangeStop* stop,
                                  std::string& error) {
    if (const std::optional<Endpoint> numeric = NumericEndpoint(host, port)) return numeric;
    if (!lookup_ || host != host_ || port != port_) {
      host_ = host;
      port_ = port;
      lookup_ = std::make_unique<NameLookup>(host, port, resolver_);
    }
    const Clock::time_point start = Clock::now();
    const std::optional<Decoded<Endpoint>> answer =
        lookup_->WaitUntil(deadline, stop ? stop->WakeFd() : -1);
    if (!answer) {
      error = "cannot resolve " + host + ": no answer within " + Milliseconds(Clock::now() - start);
      return std::nullopt;
    }
    lookup_.reset();  // a failed name is looked up again by the next read
    if (!*answer) {
      error = answer->error();
      return std::nullopt;
    }
    return answer->value();
  }

 private:
  const Resolver resolver_;
  std::string host_;
  std::uint16_t port_ = 0;
  std::unique_ptr<NameLookup> lookup_;  // the one in progress
};

class BacnetIpExchange final : public BacnetExchange {
 public:
  BacnetIpExchange(ClientSettings settings, ExchangeHooks hooks, Resolver resolver)
      : settings_(std::move(settings)),
        hooks_(std::move(hooks)),
        peer_resolution_(resolver),
        local_resolution_(std::move(resolver)) {}

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    answer_.reset();
    if (Stopped()) return Refuse(peer_address, ReadOutcome::kStopped, "stopped", 0);
    // One read, the name's lookup included, waits at most this long.
    const Clock::time_point deadline = settings_.Timing().Deadline();
    const std::optional<Endpoint> peer = ResolvePeer(peer_address, deadline);
    if (!peer || !OpenTransport(*peer, peer_address, deadline))
      return Refuse(Stopped() ? ReadOutcome::kStopped : ReadOutcome::kSendFailure, 0);
    if (request.object_type > kMaxObjectType || request.object_instance > kMaxInstance)
      return Refuse(peer_address, ReadOutcome::kSendFailure, "object out of range", 0);
    PropertyReference reference{
        ObjectId{static_cast<std::uint16_t>(request.object_type), request.object_instance},
        request.property, std::nullopt};
    if (request.array_index != BACNET_ARRAY_ALL) reference.array_index = request.array_index;
    const std::uint8_t invoke_id = engine_->NextInvokeId();
    const std::optional<Ending> refused = engine_->Send(
        {Outgoing{*peer, EncodeUnicastMessage(true, EncodeReadPropertyRequest(invoke_id, reference))}},
        settings_.Timing(), deadline);
    if (refused) {
      if (refused->kind == Ending::Kind::kStopped)
        return Refuse(peer_address, ReadOutcome::kStopped, "stopped", refused->skipped);
      return Refuse(peer_address, ReadOutcome::kSendFailure, "send failed: " + refused->error,
                    refused->skipped);
    }
    answer_.emplace(*peer, invoke_id, reference);
    return true;
  }

  std::optional<float> ReceiveValue() override {
    if (!answer_) {
      Log(peer_text_, "no request to receive a reply for");
      return std::nullopt;
    }
    const Ending ending = engine_->Await(*answer_);
    ReadPropertyAnswer<ReplyOutcome> answer = std::move(*answer_);
    answer_.reset();
    ReadReport report;
    report.skipped = ending.skipped;
    report.retries = ending.sends > 0 ? ending.sends - 1 : 0;
    report.waited = ending.waited;
    switch (ending.kind) {
      case Ending::Kind::kAnswered: {
        const ReplyOutcome& outcome = *answer.Answered();
        if (outcome.kind == ReplyOutcome::Kind::kValue) {
          Report(report, ReadOutcome::kValue);
          return outcome.value;
        }
        return Fail(report, OutcomeOf(outcome.kind), DescribeFailure(outcome));
      }
      case Ending::Kind::kStopped:
        return Fail(report, ReadOutcome::kStopped, "stopped");
      case Ending::Kind::kSendFailure:
        return Fail(report, ReadOutcome::kSendFailure, "send failed: " + ending.error);
      case Ending::Kind::kTimeout:
        break;
    }
    if (answer.LastMalformed())
      return Fail(report, ReadOutcome::kMalformed, DescribeFailure(*answer.LastMalformed()));
    return Fail(report, ReadOutcome::kTimeout, TimeoutText(ending.sends));
  }

 private:
  bool Stopped() const { return hooks_.Stopped(); }

  void Log(const std::string& peer, const std::string& text) const { hooks_.Log(peer, text); }

  void Report(ReadReport report, ReadOutcome outcome) const {
    report.outcome = outcome;
    if (hooks_.on_read) hooks_.on_read(report);
  }

  // The request was not sent; the reason is logged already.
  bool Refuse(ReadOutcome outcome, unsigned skipped) const {
    ReadReport report;
    report.skipped = skipped;
    Report(report, outcome);
    return false;
  }
  bool Refuse(const std::string& peer, ReadOutcome outcome, const std::string& why,
              unsigned skipped) const {
    Log(peer, why);
    return Refuse(outcome, skipped);
  }

  std::optional<float> Fail(const ReadReport& report, ReadOutcome outcome,
                            const std::string& why) const {
    Log(peer_text_, why);
    Report(report, outcome);
    return std::nullopt;
  }

  std::string TimeoutText(unsigned sends) const {
    const std::string each = std::to_string(settings_.timeout.count()) + " ms";
    if (sends == 1) return "timeout after " + each;
    return "timeout after " + std::to_string(sends) + " sends of " + each;
  }

  // The last address's resolution is kept: the peer rarely changes. Logs
  // why when there is none.
  std::optional<Endpoint> ResolvePeer(const std::string& peer_address, Clock::time_point deadline) {
    if (peer_ && peer_address == peer_text_) return peer_;
    peer_.reset();
    peer_text_ = peer_address;
    const std::optional<HostPort> parts = SplitHostPort(peer_address, kDefaultPort);
    if (!parts || parts->port == 0) {
      Log(peer_address, "bad peer address, expected host:port");
      return std::nullopt;
    }
    std::string error;
    peer_ = peer_resolution_.Resolve(parts->host, parts->port, deadline, hooks_.stop.get(), error);
    if (!peer_) Log(peer_address, Stopped() ? "stopped" : error);
    return peer_;
  }

  // Without a configured address, the one the system routes to the peer
  // through: a peer on loopback is reached from loopback, one on the LAN
  // from the LAN's interface.
  Decoded<Endpoint> LocalEndpointFor(const Endpoint& peer, Clock::time_point deadline) {
    std::string error;
    if (!settings_.local_address.empty()) {
      const std::optional<Endpoint> local = local_resolution_.Resolve(
          settings_.local_address, settings_.local_port, deadline, hooks_.stop.get(), error);
      return local ? Decoded<Endpoint>::Ok(*local) : Decoded<Endpoint>::Fail(error);
    }
    const std::optional<std::uint32_t> source = RouteSourceAddress(peer, error);
    if (!source) return Decoded<Endpoint>::Fail("no route to the peer: " + error);
    return Decoded<Endpoint>::Ok(Endpoint{*source, settings_.local_port});
  }

  bool OpenTransport(const Endpoint& peer, const std::string& peer_address,
                     Clock::time_point deadline) {
    if (transport_) return true;
    const Decoded<Endpoint> endpoint = LocalEndpointFor(peer, deadline);
    if (Stopped()) {
      Log(peer_address, "stopped");
      return false;
    }
    std::string error = endpoint ? "" : endpoint.error();
    if (endpoint) transport_ = OpenUdpTransport(endpoint.value(), error, hooks_.stop);
    if (transport_) engine_.emplace(*transport_, hooks_.stop);
    if (!transport_) {
      const std::string local = endpoint ? endpoint->ToString()
                                         : settings_.local_address + ":" +
                                               std::to_string(settings_.local_port);
      Log(peer_address, "cannot bind UDP " + local + ": " + error);
    }
    return transport_ != nullptr;
  }

  const ClientSettings settings_;
  const ExchangeHooks hooks_;
  AddressResolution peer_resolution_;
  AddressResolution local_resolution_;
  std::unique_ptr<UdpTransport> transport_;
  std::string peer_text_;
  std::optional<Endpoint> peer_;
  std::optional<RequestEngine> engine_;  // over transport_, once it is open
  std::optional<ReadPropertyAnswer<ReplyOutcome>> answer_;  // of the request sent last
};

}  // namespace

std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings,
                                                     ExchangeHooks hooks, Resolver resolver) {
  return std::make_unique<BacnetIpExchange>(settings, std::move(hooks), std::move(resolver));
}

}  // namespace bacnet
