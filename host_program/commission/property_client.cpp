/*
 * Performs one confirmed read at a time: encodes the request once, sends it, and collects
 * datagrams until the matching answer comes or the attempts are used up. The peer's endpoint and
 * the invoke id together decide which datagram counts as the answer.
 */
#include "host_program/commission/property_client.h"

#include <string>

#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"

namespace loophost {

PropertyClient::PropertyClient(bacnet::UdpTransport& socket, bacnet::Endpoint peer,
                               std::chrono::milliseconds timeout, unsigned attempts)
    : socket_(socket), peer_(peer), timeout_(timeout), attempts_(attempts) {}

std::optional<bacnet::PropertyReply> PropertyClient::Read(const bacnet::PropertyReference& reference) {
  // One id serves all attempts, so a late answer to an earlier sending is still accepted. The
  // counter wraps from 255 to 0.
  const std::uint8_t invoke_id = next_invoke_id_++;
  const bacnet::Bytes request =
      bacnet::EncodeUnicastMessage(true, bacnet::EncodeReadPropertyRequest(invoke_id, reference));
  for (unsigned attempt = 0; attempt < attempts_; ++attempt) {
    std::string error;
    if (!socket_.SendTo(peer_, request, error)) return std::nullopt;
    // The deadline is fixed once per attempt, so unrelated datagrams cannot prolong the wait.
    const auto until = std::chrono::steady_clock::now() + timeout_;
    while (const std::optional<bacnet::Datagram> datagram = socket_.ReceiveUntil(until)) {
      // Only the peer answers; anything else, or about another request, waits on.
      if (datagram->from != peer_) continue;
      bacnet::PropertyReply reply = bacnet::InterpretPropertyReply(
          datagram->bytes.data(), datagram->bytes.size(), invoke_id, reference);
      if (reply.outcome.kind != bacnet::ReplyOutcome::Kind::kUnrelated) return reply;
    }
  }
  return std::nullopt;
}

}  // namespace loophost
