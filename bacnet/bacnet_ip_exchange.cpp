/*
 * Sends one ReadProperty request at a time over a UDP socket and waits for the matching reply. A
 * send resolves the peer, opens the socket if there is none yet, encodes the request under a fresh
 * invoke id and records what was sent. The receive then takes that record and reads datagrams
 * until one answers it or the deadline passes. A successful send must therefore precede each
 * receive, and the socket and last resolved peer are kept between requests.
 */
#include "bacnet_ip_exchange.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "message.h"
#include "posix_udp_transport.h"
#include "read_property.h"
#include "reply.h"

namespace bacnet {
namespace {

void Log(const std::string& peer, const std::string& text) {
  std::ostringstream line;
  // One write with its newline, so concurrent devices' lines never mix.
  line << "bacnet " << peer << ": " << text << '\n';
  std::cout << line.str() << std::flush;
}

class BacnetIpExchange final : public BacnetExchange {
 public:
  explicit BacnetIpExchange(ClientSettings settings) : settings_(std::move(settings)) {}

  bool SendReadProperty(const std::string& peer_address,
                        const ReadPropertyRequest& request) override {
    // Dropped before anything can fail, so after a failed send ReceiveValue reports that there is
    // no request instead of waiting for the previous one.
    pending_.reset();
    const std::optional<Endpoint> peer = ResolvePeer(peer_address);
    if (!peer || !OpenTransport(peer_address)) return false;
    // Must come before the cast to 16 bits below, which would turn an object type of 65537 into 1.
    if (request.object_type > kMaxObjectType || request.object_instance > kMaxInstance) {
      Log(peer_address, "object out of range");
      return false;
    }
    PropertyReference reference{
        ObjectId{static_cast<std::uint16_t>(request.object_type), request.object_instance},
        request.property, std::nullopt};
    if (request.array_index != BACNET_ARRAY_ALL) reference.array_index = request.array_index;
    // The id is used up even when sending fails, so the next request still carries a different one
    // and a late reply can be told apart.
    const std::uint8_t invoke_id = next_invoke_id_;
    next_invoke_id_ = static_cast<std::uint8_t>(next_invoke_id_ + 1);  // wraps after 255
    std::string error;
    if (!transport_->SendTo(*peer,
                            EncodeUnicastMessage(true, EncodeReadPropertyRequest(invoke_id, reference)),
                            error)) {
      Log(peer_address, "send failed: " + error);
      return false;
    }
    // The deadline runs from the send, so time the caller spends before ReceiveValue counts
    // against the timeout.
    pending_ = Pending{invoke_id, reference, *peer, peer_address,
                       std::chrono::steady_clock::now() + settings_.timeout};
    return true;
  }

  std::optional<float> ReceiveValue() override {
    if (!pending_) {
      Log(peer_text_, "no request to receive a reply for");
      return std::nullopt;
    }
    // Taken out before waiting, so one request gives at most one result. A pending request also
    // implies an open transport, since it is set only after OpenTransport succeeded.
    const Pending pending = std::move(*pending_);
    pending_.reset();
    for (;;) {
      // Skipped datagrams do not extend the wait: with 3000 ms, a stray one after 2900 ms leaves
      // 100 ms.
      const std::optional<Datagram> datagram = transport_->ReceiveUntil(pending.deadline);
      if (!datagram) {
        Log(pending.peer_text, "timeout after " + std::to_string(settings_.timeout.count()) + " ms");
        return std::nullopt;
      }
      if (datagram->from != pending.peer) continue;
      const ReplyOutcome outcome = InterpretReply(datagram->bytes.data(), datagram->bytes.size(),
                                                  pending.invoke_id, pending.reference);
      if (outcome.kind == ReplyOutcome::Kind::kUnrelated) continue;
      if (outcome.kind == ReplyOutcome::Kind::kValue) return outcome.value;
      Log(pending.peer_text, DescribeFailure(outcome));
      return std::nullopt;
    }
  }

 private:
  struct Pending {
    std::uint8_t invoke_id;
    PropertyReference reference;
    Endpoint peer;
    std::string peer_text;
    std::chrono::steady_clock::time_point deadline;
  };

  // The last address's resolution is kept: the peer rarely changes.
  std::optional<Endpoint> ResolvePeer(const std::string& peer_address) {
    if (peer_ && peer_address == peer_text_) return peer_;
    // Cleared first, so a failed resolution is not kept and the same address is tried again next
    // time.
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

  bool OpenTransport(const std::string& peer_address) {
    // A failed bind leaves transport_ null, so the next request tries to bind again.
    if (transport_) return true;
    const std::string local =
        settings_.local_address + ":" + std::to_string(settings_.local_port);
    const Decoded<Endpoint> endpoint = ResolveEndpoint(settings_.local_address, settings_.local_port);
    std::string error = endpoint ? "" : endpoint.error();
    if (endpoint) transport_ = OpenUdpTransport(endpoint.value(), error);
    if (!transport_) Log(peer_address, "cannot bind UDP " + local + ": " + error);
    return transport_ != nullptr;
  }

  ClientSettings settings_;
  std::unique_ptr<UdpTransport> transport_;
  std::string peer_text_;
  std::optional<Endpoint> peer_;
  std::uint8_t next_invoke_id_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace

std::unique_ptr<BacnetExchange> MakeBacnetIpExchange(const ClientSettings& settings) {
  return std::make_unique<BacnetIpExchange>(settings);
}

}  // namespace bacnet
