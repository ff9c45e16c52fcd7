#include "bacnet/host_adapter/bacnet_ip_exchange.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {
namespace {

// Bounds the draining of stale datagrams before a request, so that a flood
// cannot hold the sender.
constexpr unsigned kDrainLimit = 256;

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

class BacnetIpExchange final : public BacnetExchange {
 public:
  BacnetIpExchange(ClientSettings settings, ExchangeHooks hooks)
      : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    pending_.reset();
    if (Stopped()) return Refuse(peer_address, ReadOutcome::kStopped, "stopped", 0);
    const std::optional<Endpoint> peer = ResolvePeer(peer_address);
    if (!peer || !OpenTransport(*peer, peer_address)) return Refuse(ReadOutcome::kSendFailure, 0);
    if (request.object_type > kMaxObjectType || request.object_instance > kMaxInstance)
      return Refuse(peer_address, ReadOutcome::kSendFailure, "object out of range", 0);
    PropertyReference reference{
        ObjectId{static_cast<std::uint16_t>(request.object_type), request.object_instance},
        request.property, std::nullopt};
    if (request.array_index != BACNET_ARRAY_ALL) reference.array_index = request.array_index;
    const std::uint8_t invoke_id = next_invoke_id_;
    next_invoke_id_ = static_cast<std::uint8_t>(next_invoke_id_ + 1);  // wraps after 255
    // Left over from earlier reads (late replies, duplicates): never taken for this one.
    unsigned stale = 0;
    while (stale < kDrainLimit && transport_->ReceiveQueued()) ++stale;
    Pending pending{invoke_id, reference, *peer, peer_address,
                    EncodeUnicastMessage(true, EncodeReadPropertyRequest(invoke_id, reference)),
                    stale, std::chrono::steady_clock::now()};
    std::string error;
    if (!transport_->SendTo(*peer, pending.request, error))
      return Refuse(peer_address, ReadOutcome::kSendFailure, "send failed: " + error, stale);
    pending_ = std::move(pending);
    return true;
  }

  std::optional<float> ReceiveValue() override {
    if (!pending_) {
      Log(peer_text_, "no request to receive a reply for");
      return std::nullopt;
    }
    Pending pending = std::move(*pending_);
    pending_.reset();
    ReadReport report;
    report.skipped = pending.stale;
    const auto waited = [&report, &pending] {
      report.waited = std::chrono::steady_clock::now() - pending.sent_at;
      return report;
    };
    std::string malformed;  // the last malformed datagram's fault
    for (unsigned send = 0; send <= settings_.retries; ++send) {
      std::string error;
      if (send > 0) {
        ++report.retries;
        if (!transport_->SendTo(pending.peer, pending.request, error))
          return Fail(pending, waited(), ReadOutcome::kSendFailure, "send failed: " + error);
      }
      const auto deadline = std::chrono::steady_clock::now() + settings_.timeout;
      while (const std::optional<Datagram> datagram = transport_->ReceiveUntil(deadline)) {
        if (datagram->from != pending.peer) {
          ++report.skipped;
          continue;
        }
        const ReplyOutcome outcome = InterpretReply(datagram->bytes.data(), datagram->bytes.size(),
                                                    pending.invoke_id, pending.reference);
        if (outcome.kind == ReplyOutcome::Kind::kValue) {
          Report(waited(), ReadOutcome::kValue);
          return outcome.value;
        }
        if (outcome.kind == ReplyOutcome::Kind::kError ||
            outcome.kind == ReplyOutcome::Kind::kReject ||
            outcome.kind == ReplyOutcome::Kind::kAbort)
          return Fail(pending, waited(), OutcomeOf(outcome.kind), DescribeFailure(outcome));
        ++report.skipped;
        if (outcome.kind == ReplyOutcome::Kind::kMalformed) malformed = DescribeFailure(outcome);
      }
      if (Stopped()) return Fail(pending, waited(), ReadOutcome::kStopped, "stopped");
    }
    if (!malformed.empty()) return Fail(pending, waited(), ReadOutcome::kMalformed, malformed);
    return Fail(pending, waited(), ReadOutcome::kTimeout, TimeoutText());
  }

 private:
  struct Pending {
    std::uint8_t invoke_id;
    PropertyReference reference;
    Endpoint peer;
    std::string peer_text;
    Bytes request;
    unsigned stale;  // drained before it was sent
    std::chrono::steady_clock::time_point sent_at;
  };

  bool Stopped() const { return hooks_.stop && hooks_.stop->Raised(); }

  void Log(const std::string& peer, const std::string& text) const {
    std::ostringstream line;
    line << "bacnet ";
    if (hooks_.device_name) line << hooks_.device_name() << ' ';
    // One write with its newline, so concurrent devices' lines never mix.
    line << peer << ": " << text << '\n';
    std::cout << line.str() << std::flush;
  }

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

  std::optional<float> Fail(const Pending& pending, const ReadReport& report, ReadOutcome outcome,
                            const std::string& why) const {
    Log(pending.peer_text, why);
    Report(report, outcome);
    return std::nullopt;
  }

  std::string TimeoutText() const {
    const std::string each = std::to_string(settings_.timeout.count()) + " ms";
    if (settings_.retries == 0) return "timeout after " + each;
    return "timeout after " + std::to_string(settings_.retries + 1) + " sends of " + each;
  }

  // The last address's resolution is kept: the peer rarely changes.
  std::optional<Endpoint> ResolvePeer(const std::string& peer_address) {
    if (peer_ && peer_address == peer_text_) return peer_;
    peer_.reset();
    peer_text_ = peer_address;
    const std::optional<HostPort> parts = SplitHostPort(peer_address, kDefaultPort);
    if (!parts || parts->port == 0) {
      Log(peer_address, "bad peer address, expected host:port");
      return std::nullopt;
    }
    const Decoded<Endpoint> endpoint = ResolveEndpoint(parts->host, parts->port);
    if (!endpoint) {
      Log(peer_address, endpoint.error());
      return std::nullopt;
    }
    peer_ = endpoint.value();
    return peer_;
  }

  // Without a configured address, the one the system routes to the peer
  // through: a peer on loopback is reached from loopback, one on the LAN
  // from the LAN's interface.
  Decoded<Endpoint> LocalEndpointFor(const Endpoint& peer) const {
    if (!settings_.local_address.empty())
      return ResolveEndpoint(settings_.local_address, settings_.local_port);
    std::string error;
    const std::optional<std::uint32_t> source = RouteSourceAddress(peer, error);
    if (!source) return Decoded<Endpoint>::Fail("no route to the peer: " + error);
    return Decoded<Endpoint>::Ok(Endpoint{*source, settings_.local_port});
  }

  bool OpenTransport(const Endpoint& peer, const std::string& peer_address) {
    if (transport_) return true;
    const Decoded<Endpoint> endpoint = LocalEndpointFor(peer);
    std::string error = endpoint ? "" : endpoint.error();
    if (endpoint)
      transport_ = OpenUdpTransport(endpoint.value(), error, hooks_.stop ? hooks_.stop->WakeFd() : -1);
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
  std::unique_ptr<UdpTransport> transport_;
  std::string peer_text_;
  std::optional<Endpoint> peer_;
  std::uint8_t next_invoke_id_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace

std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings,
                                                     ExchangeHooks hooks) {
  return std::make_unique<BacnetIpExchange>(settings, std::move(hooks));
}

}  // namespace bacnet
