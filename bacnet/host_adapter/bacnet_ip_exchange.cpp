#include "bacnet/host_adapter/bacnet_ip_exchange.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/transport/name_lookup.h"
#include "bacnet/transport/posix_udp_transport.h"

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the draining of stale datagrams before a request, so that a flood
// cannot hold the sender.
constexpr unsigned kDrainLimit = 256;
// Longer than any reply that holds a number, an error, a reject or an abort.
using ShortDatagram = std::array<std::uint8_t, 128>;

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
  BacnetIpExchange(ClientSettings settings, ExchangeHooks hooks, const Resolver& resolver)
      : settings_(std::move(settings)),
        hooks_(std::move(hooks)),
        peer_resolution_(resolver),
        local_resolution_(resolver) {}

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    pending_.reset();
    if (Stopped()) return Refuse(peer_address, ReadOutcome::kStopped, "stopped", 0);
    // One read, the name's lookup included, waits at most this long.
    const Clock::time_point deadline =
        Clock::now() + settings_.timeout * (static_cast<Clock::rep>(settings_.retries) + 1);
    const std::optional<Endpoint> peer = ResolvePeer(peer_address, deadline);
    if (!peer || !OpenTransport(*peer, peer_address, deadline))
      return Refuse(Stopped() ? ReadOutcome::kStopped : ReadOutcome::kSendFailure, 0);
    if (request.object_type > kMaxObjectType || request.object_instance > kMaxInstance)
      return Refuse(peer_address, ReadOutcome::kSendFailure, "object out of range", 0);
    PropertyReference reference{
        ObjectId{static_cast<std::uint16_t>(request.object_type), request.object_instance},
        request.property, std::nullopt};
    if (request.array_index != BACNET_ARRAY_ALL) reference.array_index = request.array_index;
    const std::uint8_t invoke_id = next_invoke_id_;
    next_invoke_id_ = static_cast<std::uint8_t>(next_invoke_id_ + 1);  // wraps after 255
    // A read that got its reply leaves only datagrams with its own invoke id,
    // which the next read skips; after any other end, a late reply of another
    // id may still come, so what is queued is thrown away unread.
    const unsigned stale = drain_before_send_ ? transport_->DiscardQueued(kDrainLimit) : 0;
    Pending pending{invoke_id, reference, *peer,
                    EncodeUnicastMessage(true, EncodeReadPropertyRequest(invoke_id, reference)),
                    stale, Clock::now(), deadline};
    std::string error;
    drain_before_send_ = true;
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
      report.waited = Clock::now() - pending.sent_at;
      return report;
    };
    std::string malformed;  // the last malformed datagram's fault
    ShortDatagram copy;
    std::optional<ReplyOutcome> read_in_place;
    unsigned sends = 1;
    for (;;) {
      const Clock::time_point deadline = std::min(Clock::now() + settings_.timeout, pending.deadline);
      while (const std::optional<Arrival> arrival = ReceiveShort(copy, read_in_place, pending, deadline)) {
        if (arrival->from != pending.peer) {
          ++report.skipped;
          continue;
        }
        const ReplyOutcome outcome =
            read_in_place ? *std::move(read_in_place)
                          : InterpretReply(copy.data(), arrival->size, pending.invoke_id, pending.reference);
        if (outcome.kind == ReplyOutcome::Kind::kValue) {
          drain_before_send_ = false;
          Report(waited(), ReadOutcome::kValue);
          return outcome.value;
        }
        if (outcome.kind == ReplyOutcome::Kind::kError ||
            outcome.kind == ReplyOutcome::Kind::kReject ||
            outcome.kind == ReplyOutcome::Kind::kAbort) {
          drain_before_send_ = false;
          return Fail(waited(), OutcomeOf(outcome.kind), DescribeFailure(outcome));
        }
        ++report.skipped;
        if (outcome.kind == ReplyOutcome::Kind::kMalformed) malformed = DescribeFailure(outcome);
      }
      if (Stopped()) return Fail(waited(), ReadOutcome::kStopped, "stopped");
      if (sends > settings_.retries || Clock::now() >= pending.deadline) break;
      ++sends;
      ++report.retries;
      std::string error;
      if (!transport_->SendTo(pending.peer, pending.request, error))
        return Fail(waited(), ReadOutcome::kSendFailure, "send failed: " + error);
    }
    if (!malformed.empty()) return Fail(waited(), ReadOutcome::kMalformed, malformed);
    return Fail(waited(), ReadOutcome::kTimeout, TimeoutText(sends));
  }

 private:
  struct Pending {
    std::uint8_t invoke_id;
    PropertyReference reference;
    Endpoint peer;
    Bytes request;
    unsigned stale;  // drained before it was sent
    Clock::time_point sent_at;
    Clock::time_point deadline;  // of the whole read
  };

  bool Stopped() const { return hooks_.Stopped(); }

  // The next datagram. The receive buffer (on the stack, not cleared: each
  // datagram's length says what it holds, and a device's exchange keeps no
  // 2 KiB between reads) lives only in this frame: a reply short enough is
  // copied out and read by the caller, whose decoding then reuses the
  // buffer's stack, so a device's thread touches a page of stack less. The
  // peer's longer datagrams, rare, are read here, into read_in_place.
  [[gnu::noinline]] std::optional<Arrival> ReceiveShort(ShortDatagram& copy,
                                                        std::optional<ReplyOutcome>& read_in_place,
                                                        const Pending& pending,
                                                        Clock::time_point deadline) {
    ReceiveBuffer buffer;
    read_in_place.reset();
    const std::optional<Arrival> arrival = transport_->ReceiveInto(buffer, deadline);
    if (!arrival || arrival->from != pending.peer) return arrival;
    if (arrival->size <= copy.size())
      std::copy_n(buffer.begin(), arrival->size, copy.begin());
    else
      read_in_place = InterpretReply(buffer.data(), arrival->size, pending.invoke_id, pending.reference);
    return arrival;
  }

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
  std::uint8_t next_invoke_id_ = 0;
  bool drain_before_send_ = false;
  std::optional<Pending> pending_;
};

}  // namespace

std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings,
                                                     ExchangeHooks hooks, Resolver resolver) {
  return std::make_unique<BacnetIpExchange>(settings, std::move(hooks), resolver);
}

}  // namespace bacnet
