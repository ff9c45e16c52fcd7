#include "bacnet/client/request_engine.h"

#include <algorithm>
#include <utility>

namespace bacnet {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the draining of stale datagrams before a request, so that a flood
// cannot hold the sender.
constexpr unsigned kDrainLimit = 256;

}  // namespace

Clock::time_point RequestTiming::Deadline() const {
  return Clock::now() + timeout * (static_cast<Clock::rep>(retries) + 1);
}

RequestEngine::RequestEngine(UdpTransport& transport, std::shared_ptr<const ExchangeStop> stop)
    : transport_(transport), stop_(std::move(stop)) {}

std::uint8_t RequestEngine::NextInvokeId() {
  const std::uint8_t invoke_id = next_invoke_id_;
  next_invoke_id_ = static_cast<std::uint8_t>(next_invoke_id_ + 1);
  return invoke_id;
}

std::optional<Ending> RequestEngine::Send(std::vector<Outgoing> sends, RequestTiming timing,
                                          Clock::time_point deadline) {
  pending_.reset();
  Ending refused;
  if (Stopped()) {
    refused.kind = Ending::Kind::kStopped;
    return refused;
  }
  // A request that got its answer leaves only datagrams the next one skips
  // (its invoke id is spent); after any other end, a late answer may still
  // come, so what is queued is thrown away unread.
  const unsigned stale = drain_before_send_ ? transport_.DiscardQueued(kDrainLimit) : 0;
  drain_before_send_ = true;
  if (!SendAll(sends, refused)) {
    refused.kind = Ending::Kind::kSendFailure;
    refused.skipped = stale;
    return refused;
  }
  pending_ = Pending{std::move(sends), timing, deadline, Clock::now(), stale};
  return std::nullopt;
}

Ending RequestEngine::Await(Answer& answer) {
  Ending ending;
  if (!pending_) {
    ending.kind = Ending::Kind::kSendFailure;
    ending.error = "no request to wait for";
    return ending;
  }
  const Pending pending = std::move(*pending_);
  pending_.reset();
  ending.sends = 1;
  ending.skipped = pending.stale;
  const auto ended = [&ending, &pending](Ending::Kind kind) {
    ending.kind = kind;
    ending.waited = Clock::now() - pending.sent_at;
    return ending;
  };
  ShortDatagram copy;
  std::optional<Take> judged;
  for (;;) {
    const Clock::time_point until = std::min(Clock::now() + pending.timing.timeout, pending.deadline);
    while (const std::optional<Arrival> arrival = ReceiveShort(copy, judged, answer, until)) {
      const Take take = judged ? *judged : answer.Judge(arrival->from, copy.data(), arrival->size);
      if (take == Take::kDone) {
        drain_before_send_ = false;
        return ended(Ending::Kind::kAnswered);
      }
      ++ending.skipped;
    }
    if (Stopped()) return ended(Ending::Kind::kStopped);
    if (ending.sends > pending.timing.retries || Clock::now() >= pending.deadline) break;
    ++ending.sends;
    if (!SendAll(pending.sends, ending)) return ended(Ending::Kind::kSendFailure);
  }
  return ended(Ending::Kind::kTimeout);
}

Ending RequestEngine::Exchange(std::vector<Outgoing> sends, RequestTiming timing, Answer& answer) {
  if (std::optional<Ending> refused = Send(std::move(sends), timing, timing.Deadline())) return *refused;
  return Await(answer);
}

// The next datagram. The receive buffer (on the stack, not cleared: each
// datagram's length says what it holds, and a device's exchange keeps no
// 2 KiB between reads) lives only in this frame: a datagram short enough is
// copied out and judged by the caller, whose decoding then reuses the
// buffer's stack, so a device's thread touches a page of stack less. Longer
// datagrams, rare, are judged here, into judged.
[[gnu::noinline]] std::optional<Arrival> RequestEngine::ReceiveShort(ShortDatagram& copy,
                                                                     std::optional<Take>& judged,
                                                                     Answer& answer,
                                                                     Clock::time_point until) {
  ReceiveBuffer buffer;
  judged.reset();
  const std::optional<Arrival> arrival = transport_.ReceiveInto(buffer, until);
  if (!arrival) return arrival;
  if (arrival->size <= copy.size())
    std::copy_n(buffer.begin(), arrival->size, copy.begin());
  else
    judged = answer.Judge(arrival->from, buffer.data(), arrival->size);
  return arrival;
}

// False, with the first failure in ending, when a datagram was not sent.
bool RequestEngine::SendAll(const std::vector<Outgoing>& sends, Ending& ending) {
  for (const Outgoing& outgoing : sends) {
    if (transport_.SendTo(outgoing.to, outgoing.bytes, ending.error)) continue;
    ending.unsent = outgoing.to;
    return false;
  }
  return true;
}

}  // namespace bacnet
