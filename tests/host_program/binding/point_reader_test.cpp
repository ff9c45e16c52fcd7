#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bacnet/transport/exchange_stop.h"
#include "bacnet/transport/posix_udp_transport.h"
#include "captured_output.h"
#include "exchange_test_support.h"
#include "host_program/history/history_writer.h"
#include "host_program/history/open/open_history.h"
#include "host_program/binding/point_reader.h"
#include "scratch_directory.h"
#include "simulated_field_device.h"
#include "wait_until.h"

namespace loophost {
namespace {

using namespace std::chrono_literals;

bool Holds(const CapturedOutput& output, const std::string& line) {
  return output.Text().find(line + "\n") != std::string::npos;
}

std::unique_ptr<bacnet::UdpTransport> SilentPeer() {
  std::string error;
  auto socket = bacnet::OpenUdpTransport(bacnet::Endpoint{0x7F000001u, 0}, error);
  EXPECT_TRUE(socket) << error;
  return socket;
}

class PointReading : public ::testing::Test {
 protected:
  std::shared_ptr<bacnet::ExchangeStop> NewStop() { return std::make_shared<bacnet::ExchangeStop>(); }

  ScratchDirectory dir_;
  const std::string path_ = dir_.File("history.db");
  HostCounters counters_;
  LabelRegistry labels_;
  const std::shared_ptr<HistoryWriter> writer_ =
      std::make_shared<HistoryWriter>(OpenHistoryForWriting(path_, "desk"), counters_);
};

// A device that describes its inputs gets a point for each; one that
// answers present-value alone gets points without names or units, so its
// inputs keep their numbers.
TEST_F(PointReading, StoresWhatEachInputSaysItMeasuresAndNoNameForADeviceThatSaysNothing) {
  bacnet::SimulatorConfig described;
  described.descriptions[22214] = bacnet::InputDescription{"Room humidity", 29};
  described.descriptions[22217].units = 70000;  // past the enumeration: the name alone
  bacnet::SimulatorConfig bare;
  bare.present_value_only = true;
  bacnet::SimulatedFieldDevice described_device(described), bare_device(bare);
  described_device.Start();
  bare_device.Start();
  const CapturedOutput output;
  {
    // Held as the devices' exchanges hold them: the reader holds them weakly.
    const auto stop_1001 = NewStop(), stop_1002 = NewStop();
    PointReader reader(bacnet::TestClientSettings(), writer_, labels_);
    reader.Read(1001, described_device.Address(), stop_1001);
    reader.Read(1002, bare_device.Address(), stop_1002);
    const std::string read_1001 =
        "bacnet device 1001 " + described_device.Address() + ": names and units of 7 of 7 inputs read";
    const std::string read_1002 =
        "bacnet device 1002 " + bare_device.Address() + ": names and units of 0 of 7 inputs read";
    ASSERT_TRUE(WaitUntil([&] { return Holds(output, read_1001) && Holds(output, read_1002); }, 20s))
        << output.Text();
  }
  writer_->Flush();
  std::vector<std::string> rows;
  for (const PointEntry& point : OpenHistoryForReading(path_)->Points({}))
    rows.push_back(point.host + " " + std::to_string(point.data_id) + " " + std::to_string(point.input) +
                   " " + point.name.value_or("-") + " " + point.unit.value_or("-") + " " +
                   (point.unit_number ? std::to_string(*point.unit_number) : "-"));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "desk 1001 22199 Supply temperature degrees-Celsius 62",
                      "desk 1001 22202 Return temperature degrees-Celsius 62",
                      "desk 1001 22205 Outdoor temperature degrees-Celsius 62",
                      "desk 1001 22208 Room temperature degrees-Celsius 62",
                      "desk 1001 22211 Boiler temperature degrees-Celsius 62",
                      "desk 1001 22214 Room humidity percent-relative-humidity 29",
                      "desk 1001 22217 Storage temperature - -",
                      "desk 1002 22199 - - -", "desk 1002 22202 - - -", "desk 1002 22205 - - -",
                      "desk 1002 22208 - - -", "desk 1002 22211 - - -", "desk 1002 22214 - - -",
                      "desk 1002 22217 - - -"}));
  // The same labels wait for each device's records, by element order.
  std::vector<std::string> labels;
  for (const unsigned data_id : {1001u, 1002u}) {
    const LabelSnapshot known = labels_.Of(data_id);
    ASSERT_TRUE(known) << data_id;
    for (const PointLabel& label : *known)
      labels.push_back(std::to_string(data_id) + " " + label.name + "/" + label.unit + "/" +
                       (label.unit_number ? std::to_string(*label.unit_number) : "-"));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "1001 Supply temperature/degrees-Celsius/62", "1001 Return temperature/degrees-Celsius/62",
                        "1001 Outdoor temperature/degrees-Celsius/62", "1001 Room temperature/degrees-Celsius/62",
                        "1001 Boiler temperature/degrees-Celsius/62",
                        "1001 Room humidity/percent-relative-humidity/29", "1001 Storage temperature//-",
                        "1002 //-", "1002 //-", "1002 //-", "1002 //-", "1002 //-", "1002 //-", "1002 //-"}));
}

// A silent device costs its reading a bounded wait, but its stop ends it at
// once: the next device's reading goes ahead, and the reader's end ends
// that one, without raising the device's own switch.
TEST_F(PointReading, AStopEndsAReadingAtOnceWaitingOrQueued) {
  const auto silent = SilentPeer();
  bacnet::ClientSettings settings = bacnet::TestClientSettings();
  settings.timeout = 60s;
  settings.retries = 0;
  const auto first = NewStop(), second = NewStop();
  const CapturedOutput output;
  const auto started = std::chrono::steady_clock::now();
  {
    PointReader reader(settings, writer_, labels_, 1);
    reader.Read(1, silent->LocalEndpoint().ToString(), first);
    reader.Read(2, silent->LocalEndpoint().ToString(), second);
    ASSERT_TRUE(silent->ReceiveUntil(std::chrono::steady_clock::now() + 20s)) << "the first reading's request";
    first->Raise();
    ASSERT_TRUE(silent->ReceiveUntil(std::chrono::steady_clock::now() + 20s)) << "the second reading's request";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_FALSE(second->Raised());
  writer_->Flush();
  EXPECT_TRUE(OpenHistoryForReading(path_)->Points({}).empty());
  EXPECT_FALSE(labels_.Of(1));
  EXPECT_FALSE(labels_.Of(2));
  EXPECT_EQ(output.Text().find("names and units"), std::string::npos) << "a stop is no silence: "
                                                                        << output.Text();
}

// A device's switch goes with the device: a device made anew at the same
// address then gets a switch of its own, not the raised one of the device
// before it. Neither a queued nor a running reading keeps it.
TEST_F(PointReading, AReadingHoldsItsDevicesStopOnlyWeakly) {
  const auto silent = SilentPeer();
  bacnet::ClientSettings settings = bacnet::TestClientSettings();
  settings.timeout = 60s;
  PointReader reader(settings, writer_, labels_, 1);
  auto running = NewStop(), queued = NewStop();
  reader.Read(1, silent->LocalEndpoint().ToString(), running);
  reader.Read(2, silent->LocalEndpoint().ToString(), queued);
  ASSERT_TRUE(silent->ReceiveUntil(std::chrono::steady_clock::now() + 20s)) << "the first reading's request";
  const std::weak_ptr<bacnet::ExchangeStop> running_weak = running, queued_weak = queued;
  // As their devices go (raised, then destroyed); the queued one first,
  // while the reader's thread waits in the other's reading.
  queued->Raise();
  queued.reset();
  EXPECT_TRUE(queued_weak.expired());
  running->Raise();
  running.reset();
  EXPECT_TRUE(running_weak.expired());
}

}  // namespace
}  // namespace loophost
