#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/transport/posix_udp_transport.h"
#include "bacnet/client/discovery.h"
#include "host_program/commission/input_probe.h"
#include "bacnet/client/peer_endpoint.h"
#include "bacnet/client/property_client.h"
#include "js_device_test.h"

namespace {

using loophost::Verdict;

// loophost's discovery and probe against the independent stack's device.
class LoophostCommissionsJsDevice : public JsDeviceTest {
 protected:
  std::unique_ptr<bacnet::UdpTransport> Socket() {
    std::string error;
    auto socket = bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001u, 0}, error);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed open is
    // recorded here and null is returned.
    EXPECT_TRUE(socket) << error;
    return socket;
  }
};

TEST_F(LoophostCommissionsJsDevice, FindsItWithWhoIs) {
  const auto socket = Socket();
  const bacnet::Endpoint peer = bacnet::PeerEndpoint(peer_);
  const bacnet::RequestTiming once{std::chrono::seconds(5), 0};
  const bacnet::Discovery found =
      bacnet::Discover(*socket, {bacnet::WhoIsTarget{peer, bacnet::WhoIsSending::kUnicast}}, std::nullopt,
                       once, once.Deadline(), 1);
  ASSERT_EQ(found.devices.size(), 1u);
  EXPECT_EQ(found.devices[0].address, peer);
  EXPECT_EQ(found.devices[0].i_am.device_instance, 4711u);
  EXPECT_EQ(found.malformed, 0u);
}

TEST_F(LoophostCommissionsJsDevice, ProbesItsInputsNamesAndUnits) {
  ASSERT_EQ(names_.size(), 7u);
  const auto socket = Socket();
  bacnet::PropertyClient client(*socket, bacnet::PeerEndpoint(peer_), bacnet::RequestTiming{std::chrono::milliseconds(2000), 1});
  std::vector<std::uint32_t> instances;
  for (const auto& input : names_) instances.push_back(input.first);
  instances.push_back(22200);  // not one of its inputs
  const std::vector<loophost::InputProbe> probes = loophost::ProbeInputs(client, instances);
  ASSERT_EQ(probes.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) {
    const loophost::InputProbe& probe = probes[i];
    // It has neither status-flags, reliability nor out-of-service: in service.
    EXPECT_EQ(probe.verdict, Verdict::kInService) << probe.instance << ": " << probe.detail;
    EXPECT_EQ(probe.present_value, values_.at(probe.instance));
    EXPECT_EQ(probe.name, names_.at(probe.instance));
    EXPECT_EQ(probe.units, units_.at(probe.instance));
    EXPECT_FALSE(probe.reliability.has_value());
    EXPECT_TRUE(probe.notes.empty()) << ::testing::PrintToString(probe.notes);
  }
  EXPECT_EQ(probes[7].verdict, Verdict::kMissing);
  EXPECT_EQ(probes[7].detail, "object unknown-object");
}

}  // namespace
