#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/client/discovery.h"
#include "bacnet/client/foreign_registration.h"
#include "bacnet/client/peer_address.h"
#include "bacnet/client/peer_endpoint.h"
#include "bacnet/client/property_client.h"
#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/reliability_names.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "host_program/commission/commission_text.h"
#include "host_program/commission/input_probe.h"
#include "simulated_field_device.h"

namespace loophost {
namespace {

using bacnet::DeviceInstanceOf;
using bacnet::Discovery;
using bacnet::PeerEndpoint;
using bacnet::RegisterForeignDevice;
using bacnet::Registration;
using bacnet::RegistrationFailureText;
using bacnet::WhoIsSending;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001u;

// Port 0 lets the system choose a free port, so tests do not collide. EXPECT is used because
// ASSERT needs a function that returns void; after a failure the caller gets a null pointer.
std::unique_ptr<bacnet::UdpTransport> LoopbackSocket() {
  std::string error;
  auto socket = bacnet::OpenUdpTransport(bacnet::Endpoint{kLoopback, 0}, error);
  EXPECT_TRUE(socket) << error;
  return socket;
}

bacnet::Endpoint Of(const bacnet::SimulatedFieldDevice& device) {
  return bacnet::Endpoint{kLoopback, device.Port()};
}

// One Who-Is to one address, its answers collected for `wait`.
Discovery Ask(bacnet::UdpTransport& socket, const bacnet::Endpoint& to, WhoIsSending sending,
              std::optional<bacnet::WhoIsRange> range, milliseconds wait,
              std::size_t enough = static_cast<std::size_t>(-1)) {
  const bacnet::RequestTiming once{wait, 0};
  return bacnet::Discover(socket, {bacnet::WhoIsTarget{to, sending}}, range, once, once.Deadline(), enough);
}

TEST(Discovery, ListsEachDeviceOnceAndCountsTheMalformed) {
  bacnet::SimulatorConfig config;
  config.device_instance = 4321;
  config.vendor_id = 260;
  bacnet::SimulatedFieldDevice device(config);
  device.Start();
  const auto socket = LoopbackSocket();
  const auto stranger = LoopbackSocket();
  // Queued before the Who-Is goes out: noise, a bad I-Am, a second answer of
  // another device from an unexpected port, and that answer again.
  std::string error;
  const bacnet::Bytes other_i_am =
      bacnet::EncodeUnicastMessage(false, bacnet::EncodeIAm(bacnet::IAm{99, 480, 0, 7}));
  const bacnet::Bytes bad_i_am = bacnet::EncodeUnicastMessage(false, bacnet::Bytes{0x10, 0x00, 0xC4, 0x02});
  for (const bacnet::Bytes* datagram : {&other_i_am, &other_i_am, &bad_i_am})
    ASSERT_TRUE(stranger->SendTo(socket->LocalEndpoint(), *datagram, error)) << error;
  ASSERT_TRUE(stranger->SendTo(socket->LocalEndpoint(), bacnet::Bytes{'n', 'o', 'i', 's', 'e'}, error));

  const Discovery found = Ask(*socket, Of(device), WhoIsSending::kUnicast, std::nullopt, milliseconds(300));
  ASSERT_EQ(found.devices.size(), 2u) << DiscoveryText(found);
  EXPECT_EQ(found.devices[0].i_am.device_instance, 99u);
  EXPECT_EQ(found.devices[0].address, stranger->LocalEndpoint());
  EXPECT_EQ(found.devices[1].i_am.device_instance, 4321u);
  EXPECT_EQ(found.devices[1].i_am.vendor_id, 260u);
  EXPECT_EQ(found.devices[1].address, Of(device));
  EXPECT_EQ(found.malformed, 2u);
  EXPECT_EQ(found.duplicates, 1u);
  const std::string text = DiscoveryText(found);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "device 99  " + stranger->LocalEndpoint().ToString() +
                                                     "  vendor 7  max-apdu 480  segmented-both\n");
  EXPECT_NE(text.find("2 device(s), 2 malformed datagram(s)\n"), std::string::npos) << text;
}

TEST(Discovery, ARangeLeavesOutTheDevicesOutsideIt) {
  bacnet::SimulatorConfig config;
  config.device_instance = 4321;
  bacnet::SimulatedFieldDevice device(config);
  device.Start();
  const auto socket = LoopbackSocket();
  for (const auto& range : {bacnet::WhoIsRange{4321, 4321}, bacnet::WhoIsRange{4322, 5000}}) {
    const Discovery found = Ask(*socket, Of(device), WhoIsSending::kUnicast, range, milliseconds(200));
    EXPECT_EQ(found.devices.size(), range.Contains(4321) ? 1u : 0u);
  }
}

TEST(ForeignDevice, RegistersAndDiscoversThroughTheBbmd) {
  bacnet::SimulatorConfig config;
  config.device_instance = 4321;
  bacnet::SimulatedFieldDevice bbmd(config);
  bbmd.Start();
  const auto socket = LoopbackSocket();
  // Not registered yet: the BBMD refuses to distribute, and nothing is found.
  EXPECT_TRUE(
      Ask(*socket, Of(bbmd), WhoIsSending::kThroughBbmd, std::nullopt, milliseconds(200)).devices.empty());
  const Registration registration = RegisterForeignDevice(*socket, Of(bbmd), 60, milliseconds(2000));
  EXPECT_EQ(registration.kind, Registration::Kind::kAccepted);
  EXPECT_EQ(registration.result, "successful-completion");
  const Discovery found =
      Ask(*socket, Of(bbmd), WhoIsSending::kThroughBbmd, std::nullopt, milliseconds(2000), 1);
  ASSERT_EQ(found.devices.size(), 1u);
  EXPECT_EQ(found.devices[0].i_am.device_instance, 4321u);
  EXPECT_EQ(found.malformed, 0u);
  EXPECT_EQ(bbmd.RegistrationRequests(), 1u);
}

// A BBMD passes the I-Am of a device behind it on as a Forwarded-NPDU: the
// device is where the NPDU says it came from, not the BBMD that sent it on.
// That source is the peer's word: one no device can have is refused as
// malformed, and the device is not listed.
TEST(ForeignDevice, ADeviceBehindTheBbmdIsListedAtTheSourceItsIAmCameFrom) {
  const bacnet::BipAddress behind{0x7F000009u, 47809};  // 127.0.0.9
  struct Refused {
    const char* why;
    bacnet::BipAddress origin;
  };
  const Refused refused[] = {
      {"no address", {0, 47808}},
      {"the limited broadcast", {0xFFFFFFFFu, 47808}},
      {"loopback's directed broadcast", {0x7FFFFFFFu, 47808}},
      {"a multicast group", {0xE0000001u, 47808}},
      {"the last multicast group", {0xEFFFFFFFu, 47808}},
      {"no port", {0x7F000009u, 0}},
  };
  bacnet::SimulatorConfig config;
  config.device_instance = 4321;
  // The refused ones first, instances 6000 on: each is queued before the
  // one listed.
  constexpr std::uint32_t kFirstRefused = 6000;
  for (std::uint32_t k = 0; k < std::size(refused); ++k)
    config.forwarded_devices.push_back({kFirstRefused + k, refused[k].origin});
  config.forwarded_devices.push_back({5000, behind});
  bacnet::SimulatedFieldDevice bbmd(config);
  bbmd.Start();
  const auto socket = LoopbackSocket();
  ASSERT_EQ(RegisterForeignDevice(*socket, Of(bbmd), 60, milliseconds(2000)).kind,
            Registration::Kind::kAccepted);
  const Discovery found =
      Ask(*socket, Of(bbmd), WhoIsSending::kThroughBbmd, std::nullopt, milliseconds(2000), 2);
  ASSERT_EQ(found.devices.size(), 2u) << DiscoveryText(found);
  EXPECT_EQ(found.devices[0].i_am.device_instance, 4321u);
  EXPECT_EQ(found.devices[0].address, Of(bbmd)) << "the BBMD's own device";
  EXPECT_EQ(found.devices[1].i_am.device_instance, 5000u);
  EXPECT_EQ(found.devices[1].address, (bacnet::Endpoint{behind.address, behind.port}));
  EXPECT_EQ(found.malformed, std::size(refused)) << DiscoveryText(found);

  // Each refusal alone, asked for by its instance: nothing is bound.
  for (std::uint32_t k = 0; k < std::size(refused); ++k) {
    const Discovery one = Ask(*socket, Of(bbmd), WhoIsSending::kThroughBbmd,
                              bacnet::WhoIsRange{kFirstRefused + k, kFirstRefused + k}, milliseconds(100), 1);
    EXPECT_TRUE(one.devices.empty()) << refused[k].why << ": " << DiscoveryText(one);
    EXPECT_EQ(one.malformed, 1u) << refused[k].why;
  }
}

TEST(ForeignDevice, ARefusalAndASilenceAreToldApart) {
  bacnet::SimulatorConfig config;
  config.refuse_foreign_devices = true;
  bacnet::SimulatedFieldDevice refusing(config);
  refusing.Start();
  const auto socket = LoopbackSocket();
  const Registration refused = RegisterForeignDevice(*socket, Of(refusing), 60, milliseconds(2000));
  EXPECT_EQ(refused.kind, Registration::Kind::kRefused);
  EXPECT_EQ(refused.result, "register-foreign-device-nak");
  const auto silent = LoopbackSocket();
  const Registration unanswered =
      RegisterForeignDevice(*socket, silent->LocalEndpoint(), 60, milliseconds(100));
  EXPECT_EQ(unanswered.kind, Registration::Kind::kNoAnswer);
  EXPECT_TRUE(silent->ReceiveQueued());
}

TEST(ForeignDevice, AFailedRegistrationIsWordedByItsKind) {
  const bacnet::Endpoint bbmd{0x7F000001u, 47808};
  struct Case {
    Registration registration;
    std::string text;
  };
  // The third case has a detail for a missing answer, which is added in brackets. With an empty
  // detail, as in the second, the brackets are left out too.
  const Case cases[] = {
      {{Registration::Kind::kRefused, "register-foreign-device-nak"},
       "the BBMD 127.0.0.1:47808 refused the registration (register-foreign-device-nak)"},
      {{Registration::Kind::kNoAnswer, ""}, "the BBMD 127.0.0.1:47808 did not answer the registration"},
      {{Registration::Kind::kNoAnswer, "socket closed"},
       "the BBMD 127.0.0.1:47808 did not answer the registration (socket closed)"},
  };
  for (const Case& c : cases) EXPECT_EQ(RegistrationFailureText(bbmd, c.registration), c.text);
}

TEST(Probe, GivesEachInputItsVerdict) {
  bacnet::SimulatorConfig config;
  config.inputs.erase(22208);
  config.descriptions[22202].out_of_service = true;
  config.descriptions[22205].reliability = bacnet::kReliabilityOverRange;
  config.descriptions[22211].units = 70000;                 // past the enumeration
  config.descriptions[22214].name = std::string(300, 'n');  // longer than taken
  bacnet::SimulatedFieldDevice device(config);
  device.Start();
  const auto socket = LoopbackSocket();
  bacnet::PropertyClient client(*socket, Of(device), bacnet::RequestTiming{milliseconds(1000), 1});
  const std::vector<InputProbe> probes = ProbeInputs(client, {22199, 22202, 22205, 22208, 22211, 22214});
  ASSERT_EQ(probes.size(), 6u);

  struct Expected {
    Verdict verdict;
    const char* detail;
    std::size_t notes;
  };
  const Expected expected[] = {{Verdict::kInService, "", 0},
                               {Verdict::kOutOfService, "", 0},
                               {Verdict::kUnreliable, "over-range", 0},
                               {Verdict::kMissing, "object unknown-object", 0},
                               {Verdict::kInService, "", 1},
                               {Verdict::kInService, "", 1}};
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(VerdictText(probes[i].verdict), VerdictText(expected[i].verdict)) << probes[i].instance;
    EXPECT_EQ(probes[i].detail, expected[i].detail) << probes[i].instance;
    EXPECT_EQ(probes[i].notes.size(), expected[i].notes) << probes[i].instance;
  }
  EXPECT_EQ(probes[0].name.value_or(""), "Supply temperature");
  EXPECT_EQ(probes[0].units.value_or(0), bacnet::kUnitsDegreesCelsius);
  EXPECT_TRUE(probes[0].present_value.has_value());
  EXPECT_TRUE(probes[1].status_flags && probes[1].status_flags->out_of_service);
  EXPECT_FALSE(probes[3].present_value.has_value());
  EXPECT_FALSE(probes[4].units.has_value());
  EXPECT_NE(probes[4].notes.at(0).find("units 70000 is outside the enumeration"), std::string::npos);
  EXPECT_FALSE(probes[5].name.has_value());
  EXPECT_NE(probes[5].notes.at(0).find("more than the 255"), std::string::npos);

  const std::string table = ProbeText("127.0.0.1:1", probes);
  EXPECT_NE(table.find("AI 22208   missing (object unknown-object)"), std::string::npos) << table;
  EXPECT_NE(table.find("unreliable (over-range)"), std::string::npos) << table;
  EXPECT_NE(ProbeJson("127.0.0.1:1", probes).find("\"verdict\":\"out of service\""), std::string::npos);

  // The table goes to a terminal: a name's escape sequences are shown, not obeyed.
  std::vector<InputProbe> named = probes;
  named[0].name = "\x1B]0;x\x07Supply";
  named[0].notes = {"note \x1B[2J"};
  const std::string shown = ProbeText("127.0.0.1:1", named);
  EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
  EXPECT_NE(shown.find("\\x1B]0;x\\x07Supply"), std::string::npos) << shown;
  EXPECT_NE(shown.find("note: note \\x1B[2J"), std::string::npos) << shown;
}

// A person reads the table: each unit by its symbol where it has one, its
// name (or a vendor's number) otherwise, and the columns after it in line
// however many bytes the symbol takes. The JSON keeps the standard's name.
TEST(Probe, ShowsEachUnitByItsSymbolInTheTable) {
  struct Case {
    std::uint32_t units;
    const char* shown;  // in the table
    const char* named;  // in the JSON
  };
  const Case cases[] = {
      {bacnet::kUnitsDegreesCelsius, "\u00b0C", "degrees-Celsius"},
      {bacnet::kUnitsPercent, "%", "percent"},
      {135, "m\u00b3/h", "cubic-meters-per-hour"},
      {bacnet::kUnitsNoUnits, "no-units", "no-units"},
      {47808, "47808", "47808"},  // a vendor's
  };
  std::vector<InputProbe> probes;
  for (const Case& c : cases) {
    InputProbe probe;
    probe.instance = 22199 + 3 * static_cast<std::uint32_t>(probes.size());
    probe.verdict = Verdict::kInService;
    probe.units = c.units;
    probe.reliability = bacnet::kReliabilityOverRange;
    probes.push_back(probe);
  }
  const std::string table = ProbeText("127.0.0.1:1", probes);
  const std::string json = ProbeJson("127.0.0.1:1", probes);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    lines.push_back(table.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), std::size(cases) + 2) << table;
  // Where "units" starts in the heading, counted in characters.
  const auto column = [](const std::string& line, std::size_t bytes) {
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(bytes),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
  };
  const std::size_t units_at = lines[1].find("units");
  const std::size_t reliability_at = column(lines[1], lines[1].find("reliability"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[i + 2];
    SCOPED_TRACE(line);
    EXPECT_EQ(
        line.compare(units_at, std::string(cases[i].shown).size() + 1, std::string(cases[i].shown) + " "), 0);
    EXPECT_EQ(column(line, line.find("over-range")), reliability_at);
    EXPECT_NE(json.find(std::string("\"units\":\"") + cases[i].named + "\""), std::string::npos) << json;
  }
  EXPECT_EQ(json.find("\u00b0C"), std::string::npos) << json;
}

TEST(Probe, ASilentPeerIsNoAnswerWithinTheBoundedWait) {
  const auto silent = LoopbackSocket();
  const auto socket = LoopbackSocket();
  bacnet::PropertyClient client(*socket, silent->LocalEndpoint(), bacnet::RequestTiming{milliseconds(50), 1});
  const auto started = steady_clock::now();
  const std::vector<InputProbe> probes = ProbeInputs(client, {22199});
  EXPECT_LT(steady_clock::now() - started, milliseconds(2000));
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].verdict, Verdict::kNoAnswer);
  // Both sends of the one request, nothing more.
  EXPECT_TRUE(silent->ReceiveQueued());
  EXPECT_TRUE(silent->ReceiveQueued());
  EXPECT_FALSE(silent->ReceiveQueued());
}

// What each input says it measures: what it refused stays empty; a silent
// peer costs one request's bounded wait, and nothing is read.
TEST(InputLabels, TakeWhatEachInputGivesAndStopAtTheFirstUnansweredRequest) {
  bacnet::SimulatorConfig described;
  described.inputs.erase(22208);
  described.descriptions[22202].units = 70000;  // past the enumeration: refused
  described.descriptions[22205].units = bacnet::kUnitsPercent;
  bacnet::SimulatorConfig bare;
  bare.present_value_only = true;
  bacnet::SimulatedFieldDevice described_device(described), bare_device(bare);
  described_device.Start();
  bare_device.Start();
  const auto socket = LoopbackSocket();
  const auto text = [](const std::optional<std::vector<InputLabel>>& labels) {
    std::vector<std::string> rows;
    for (const InputLabel& label : labels.value_or(std::vector<InputLabel>{}))
      rows.push_back(std::to_string(label.instance) + " " + label.name.value_or("-") + " " +
                     (label.units ? bacnet::UnitsName(*label.units) : "-"));
    return rows;
  };
  bacnet::PropertyClient described_client(*socket, Of(described_device),
                                          bacnet::RequestTiming{milliseconds(1000), 1});
  EXPECT_EQ(
      text(ReadInputLabels(described_client, {22199, 22202, 22205, 22208})),
      (std::vector<std::string>{"22199 Supply temperature degrees-Celsius", "22202 Return temperature -",
                                "22205 Outdoor temperature percent", "22208 - -"}));
  bacnet::PropertyClient bare_client(*socket, Of(bare_device), bacnet::RequestTiming{milliseconds(1000), 1});
  EXPECT_EQ(text(ReadInputLabels(bare_client, {22199, 22202})),
            (std::vector<std::string>{"22199 - -", "22202 - -"}));

  const auto silent = LoopbackSocket();
  bacnet::PropertyClient silent_client(*socket, silent->LocalEndpoint(),
                                       bacnet::RequestTiming{milliseconds(50), 1});
  EXPECT_FALSE(ReadInputLabels(silent_client, {22199, 22202}));
  // Both sends of the first request, nothing more.
  EXPECT_TRUE(silent->ReceiveQueued());
  EXPECT_TRUE(silent->ReceiveQueued());
  EXPECT_FALSE(silent->ReceiveQueued());
}

// Addresses that cannot be used throw, while a text that is no device instance gives an empty
// result, so a caller can go on to try it as an address.
TEST(PeerText, IsCheckedAsAPeerAddressIs) {
  EXPECT_EQ(PeerEndpoint("127.0.0.1:4711"), (bacnet::Endpoint{kLoopback, 4711}));
  // Without a port the BACnet/IP default, 47808, is filled in.
  EXPECT_EQ(PeerEndpoint("127.0.0.1").port, 47808);
  for (const char* bad : {"127.0.0.1:0", "", "host name", "127.0.0.1:70000"})
    EXPECT_THROW(PeerEndpoint(bad), std::runtime_error) << bad;
  EXPECT_EQ(DeviceInstanceOf("device:0"), 0u);
  // 4194303 is 2^22 - 1, the largest instance that is accepted; the list below has 4194304, one
  // more, which must be refused.
  EXPECT_EQ(DeviceInstanceOf("device:4194303"), 4194303u);
  // The form is strict: lower-case prefix, digits only and at least one. "device:00000001" is
  // refused for its eight digits although its value would be in range.
  for (const char* other : {"device:", "device:4194304", "device:-1", "device:12a", "Device:5",
                            "127.0.0.1:47808", "device:00000001"})
    EXPECT_FALSE(DeviceInstanceOf(other)) << other;
}

}  // namespace
}  // namespace loophost
