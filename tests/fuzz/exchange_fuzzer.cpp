// The client's exchange over real loopback UDP: one ReadProperty, then the
// datagrams of the input from the peer and from a foreign port, already
// queued when the exchange waits, and last, unless the input says otherwise,
// the peer's good reply (a closing value), so that a read ends without
// waiting out its deadline. The outcome, its kind and the datagrams skipped
// must be what the model below gives, every wait must end by its deadline,
// and no descriptor may leak.
//
// Input: request (1 byte: instance 22199 + 3 * (b % 7); bit 7 asks for the
// object name; bits 3 to 6 all set: no closing value, and a deadline of a
// few milliseconds), then up to 16 datagrams, each flags (bit 0 from the
// foreign port, bit 1 invoke id patched to the request's, bit 2 BVLC length
// patched to the datagram's), length (1 byte) and its bytes.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "bacnet/codec/reply.h"
#include "bacnet/host_adapter/bacnet_ip_exchange.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "fuzz_input.h"

namespace {

using namespace bacnet;
using Clock = std::chrono::steady_clock;

// Never waited out when the closing value comes; with none, every input
// that the model says is not ended early waits it out, and the system's
// timer tick (4 ms here) makes that the cost of an input: few go without.
constexpr std::chrono::milliseconds kTimeout(40);
constexpr std::chrono::milliseconds kShortTimeout(2);
constexpr std::uint8_t kNoClosingValue = 0x78;
constexpr float kClosingValue = -1234.5f;
// How late a wait may end: a loaded machine under the sanitizers.
constexpr std::chrono::milliseconds kSlack(250);
constexpr std::size_t kMaxDatagrams = 16;
constexpr std::size_t kInvokeIdOffset = 7;  // BVLC 4, NPDU 2, PDU type 1

struct ScriptedDatagram {
  bool foreign = false;
  Bytes bytes;
};

std::unique_ptr<UdpTransport> Bind() {
  std::string error;
  auto socket = OpenUdpTransport(ResolveEndpoint("127.0.0.1", 0).value(), error);
  FUZZ_CHECK(socket != nullptr, "cannot bind: %s", error.c_str());
  return socket;
}

// Sockets and event descriptors only: what an exchange opens. libFuzzer
// itself opens pipes (to its symbolizer) while it runs.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:", 0) == 0 || target.rfind("anon_inode:", 0) == 0) ++count;
  }
  return count;
}

// What the read must end with: the first datagram from the peer that is a
// well-formed reply to the request (a value) or an Error, Reject or Abort for
// it (no value, at once). Anything else is skipped until the deadline, which
// ends the read as malformed when a malformed one came from the peer.
struct Expected {
  ReadOutcome outcome = ReadOutcome::kTimeout;
  std::optional<float> value;
  unsigned skipped = 0;
  bool early() const { return outcome != ReadOutcome::kTimeout && outcome != ReadOutcome::kMalformed; }
};

Expected Model(const std::vector<ScriptedDatagram>& datagrams, std::uint8_t invoke_id,
               const PropertyReference& reference) {
  Expected expected;
  for (const ScriptedDatagram& datagram : datagrams) {
    if (datagram.foreign) {
      ++expected.skipped;
      continue;
    }
    const ReplyOutcome outcome =
        InterpretReply(datagram.bytes.data(), datagram.bytes.size(), invoke_id, reference);
    switch (outcome.kind) {
      case ReplyOutcome::Kind::kValue:
        expected.outcome = ReadOutcome::kValue;
        expected.value = outcome.value;
        return expected;
      case ReplyOutcome::Kind::kError: expected.outcome = ReadOutcome::kError; return expected;
      case ReplyOutcome::Kind::kReject: expected.outcome = ReadOutcome::kReject; return expected;
      case ReplyOutcome::Kind::kAbort: expected.outcome = ReadOutcome::kAbort; return expected;
      case ReplyOutcome::Kind::kMalformed: expected.outcome = ReadOutcome::kMalformed; break;
      case ReplyOutcome::Kind::kUnrelated: break;
    }
    ++expected.skipped;
  }
  return expected;
}

bool SameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<ScriptedDatagram> Script(FuzzInput& input, std::uint8_t invoke_id) {
  std::vector<ScriptedDatagram> datagrams;
  while (input.Remaining() > 0 && datagrams.size() < kMaxDatagrams) {
    const std::uint8_t flags = input.Byte();
    const std::string bytes = input.Bytes(input.Byte());
    ScriptedDatagram datagram{(flags & 1) != 0, Bytes(bytes.begin(), bytes.end())};
    if ((flags & 2) && datagram.bytes.size() > kInvokeIdOffset) datagram.bytes[kInvokeIdOffset] = invoke_id;
    if ((flags & 4) && datagram.bytes.size() >= 4) {
      datagram.bytes[2] = static_cast<std::uint8_t>(datagram.bytes.size() >> 8);
      datagram.bytes[3] = static_cast<std::uint8_t>(datagram.bytes.size());
    }
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (DiscardStandardOutput(), true);
  (void)quiet;
  static const std::unique_ptr<UdpTransport> peer = Bind();
  static const std::unique_ptr<UdpTransport> foreign = Bind();
  static const std::size_t descriptors = OpenDescriptors();

  FuzzInput input(data, size);
  const std::uint8_t selector = input.Byte();
  const ReadPropertyRequest request{OBJECT_ANALOG_INPUT, 22199 + 3u * (selector % 7u),
                                    (selector & 0x80) ? PROP_OBJECT_NAME : PROP_PRESENT_VALUE,
                                    BACNET_ARRAY_ALL};
  const PropertyReference reference{ObjectId{kObjectAnalogInput, request.object_instance}, request.property,
                                    std::nullopt};
  // A fresh exchange's first request carries invoke id 0.
  constexpr std::uint8_t kInvokeId = 0;
  std::vector<ScriptedDatagram> datagrams = Script(input, kInvokeId);
  const bool closing_value = (selector & kNoClosingValue) != kNoClosingValue;
  if (closing_value)
    datagrams.push_back(ScriptedDatagram{
        false, EncodeUnicastMessage(false, EncodeReadPropertyAck(kInvokeId, reference, kClosingValue))});
  const Expected expected = Model(datagrams, kInvokeId, reference);
  const std::chrono::milliseconds timeout = closing_value ? kTimeout : kShortTimeout;

  {
    // What an earlier input left queued must not pass for this request.
    peer->DiscardQueued(~0u);
    foreign->DiscardQueued(~0u);
    ClientSettings settings;
    settings.timeout = timeout;
    settings.retries = 0;  // the model is of one send and its deadline
    std::optional<ReadReport> report;
    const std::unique_ptr<BacnetExchange> exchange =
        MakeBacnetIpExchange(settings, ExchangeHooks{nullptr, [&](const ReadReport& r) { report = r; }, {}});
    const Clock::time_point start = Clock::now();
    FUZZ_CHECK(exchange->SendReadProperty(peer->LocalEndpoint().ToString(), request), "not sent");
    const std::optional<Datagram> sent = peer->ReceiveUntil(Clock::now() + std::chrono::seconds(5));
    FUZZ_CHECK(sent.has_value(), "the request never came");
    const Decoded<Message> message = DecodeMessage(sent->bytes.data(), sent->bytes.size());
    FUZZ_CHECK(message.ok() && message->npdu.apdu_size > 2 && message->npdu.apdu[2] == kInvokeId,
               "not the first request of an exchange");

    std::string error;
    for (const ScriptedDatagram& datagram : datagrams)
      FUZZ_CHECK((datagram.foreign ? *foreign : *peer).SendTo(sent->from, datagram.bytes, error), "send: %s",
                 error.c_str());
    // All of it is queued before the read begins: a read that comes after
    // its deadline still takes what is queued, so the outcome is settled
    // however late the reading thread runs.
    const std::optional<float> value = exchange->ReceiveValue();
    const Clock::duration took = Clock::now() - start;
    FUZZ_CHECK(took <= timeout + kSlack, "the wait took %lld ms",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    FUZZ_CHECK(report.has_value(), "the read was not reported");
    FUZZ_CHECK(value.has_value() == expected.value.has_value(), "got %s, the model %s",
               value ? "a value" : "none", expected.value ? "a value" : "none");
    if (value) FUZZ_CHECK(SameFloat(*value, *expected.value), "%g, not %g", *value, *expected.value);
    FUZZ_CHECK(report->outcome == expected.outcome, "outcome %d, the model %d",
               static_cast<int>(report->outcome), static_cast<int>(expected.outcome));
    FUZZ_CHECK(report->skipped == expected.skipped, "skipped %u, the model %u", report->skipped,
               expected.skipped);
    if (!expected.early()) FUZZ_CHECK(took >= timeout, "ended before the deadline");
  }
  FUZZ_CHECK(OpenDescriptors() == descriptors, "descriptors leaked");
  return 0;
}
