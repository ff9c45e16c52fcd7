// What the simulated device answers to any datagram: the Device object and
// the inputs through DeviceResponder, the foreign-device messages and the
// tables through BbmdResponder. Every answer must be a datagram of its own
// that decodes, and a ReadProperty answer must fit what the request accepts.
//
// Input: the datagrams, each one length byte then its octets.
#include <chrono>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc.h"
#include "bacnet/codec/message.h"
#include "bbmd_responder.h"
#include "device_responder.h"
#include "fuzz_input.h"

namespace {

using namespace bacnet;

// A reply must fit the requester's max-APDU, as nothing is segmented (the
// default inputs' replies are all shorter than the least a requester takes).
void CheckDeviceReply(const Bytes& datagram, const DeviceResponder::Reply& reply) {
  FUZZ_CHECK(DecodeApdu(reply.apdu.data(), reply.apdu.size()).ok(), "own APDU refused");
  if (!reply.to_confirmed_request) return;
  const Decoded<Message> request = DecodeMessage(datagram.data(), datagram.size());
  FUZZ_CHECK(request.ok(), "answered a message that does not decode");
  const Decoded<Apdu> apdu = DecodeApdu(request->npdu.apdu, request->npdu.apdu_size);
  FUZZ_CHECK(apdu.ok() && apdu->invoke_id == reply.invoke_id, "answered another invoke id");
  FUZZ_CHECK(reply.apdu.size() <= apdu->max_apdu_accepted, "reply of %zu octets to a requester taking %zu",
             reply.apdu.size(), apdu->max_apdu_accepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  static const SimulatorConfig config;
  DeviceResponder device(config);
  BbmdResponder bbmd(false, {ForwardedDevice{7, BipAddress{0x7F000002u, 47808}}});
  const BipAddress self{0x7F000001u, 47808};
  auto now = BbmdResponder::Clock::time_point{};
  while (input.Remaining() > 0) {
    const std::string taken = input.Bytes(input.Byte());
    const Bytes datagram(taken.begin(), taken.end());
    now += std::chrono::seconds(1);
    if (const auto answer =
            bbmd.Handle(datagram.data(), datagram.size(), BipAddress{0x7F000003u, 47808}, self, now)) {
      for (const Bytes& reply : answer->replies)
        FUZZ_CHECK(DecodeBvlcHeader(reply.data(), reply.size()).ok(), "own BVLC refused");
      if (answer->broadcast)
        FUZZ_CHECK(DecodeBvlc(answer->broadcast->data(), answer->broadcast->size()).ok(),
                   "own broadcast refused");
      continue;
    }
    if (const auto reply = device.Answer(datagram.data(), datagram.size(), 1.0))
      CheckDeviceReply(datagram, *reply);
  }
  return 0;
}
