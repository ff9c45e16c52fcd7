#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "captured_output.h"
#include "record_bytes.h"
#include "recording_host.h"
#include "scoped_host_services.h"
#include "zelk_loop_t_b.h"

namespace {

const std::vector<float> kPrevious{1, 2, 3, 4, 5, 6, 7};
const std::vector<float> kSampled{21.5f, 123.456789f, 0.00001f, -4.25f, 0, 1e7f, 22.75f};

struct PassCase {
  const char* name;
  std::string peer;
  int failing_instance;  // 0: none
  ScriptedRead::Outcome failure;
  // Leaves out the "rvSize is 0" line, which the test expects at the end exactly when a round ran.
  std::vector<std::string> lines;
  std::vector<float> values_after;
  bool round;
};

std::string ValueLine(const std::string& line) { return "127.0.0.1:47808 get 0 " + line; }

class SamplingPass : public ::testing::TestWithParam<PassCase> {
 protected:
  // Declared before services_, whose initializer uses it.
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  ScopedHostServices services_{host_};
};

TEST_P(SamplingPass, PrintsReadsAndReportsAsScripted) {
  const PassCase& c = GetParam();
  zelk_loop_t_b device;
  device.peer_address = "127.0.0.1:47808";
  host_->ScriptValues(kPrevious);
  {
    CapturedOutput quiet;
    device.do_sample();
  }
  // Proves that the record holds kPrevious before the scripted pass starts; without this, the
  // leftover values below would mean nothing.
  ASSERT_EQ(host_->CallsNamed("SendSP").size(), 1u);
  ASSERT_EQ(RecordValues(host_->CallsNamed("SendSP")[0].bytes), kPrevious);
  // Drops the first pass's calls, or its SendSP would add to the 0 or 1 expected below.
  host_->Clear();

  device.peer_address = c.peer;
  host_->ScriptValues(kSampled);
  if (c.failing_instance) host_->Script(c.failing_instance, {c.failure, 0});
  CapturedOutput output;
  device.do_sample();

  std::vector<std::string> lines = output.Lines();
  if (c.round) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "rvSize is 0");
    lines.pop_back();
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(host_->CallsNamed("SendSP").size(), c.round ? 1u : 0u);
  {
    // What the pass left in the record, as the next round reports it.
    CapturedOutput quiet;
    // Comes after the SendSP count, because it makes the device report once more.
    EXPECT_EQ(RecordValues(ReportedRecord(*host_, device)), c.values_after);
  }

  // Every request asks for the present value of an analog input, whole.
  for (const HostCall& send : host_->CallsNamed("Send")) {
    EXPECT_EQ(send.peer, c.peer);
    EXPECT_EQ(send.object_type, 0u);
    EXPECT_EQ(send.property, 85u);
    EXPECT_EQ(send.array_index, 4294967295u);
  }
}

std::vector<std::string> Header(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "zelk_loop_t_b::RefreshStatus");
  return rest;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SamplingPass,
    ::testing::Values(PassCase{"all_seven_read", "127.0.0.1:47808", 0, ScriptedRead::kValue,
                               Header({ValueLine("22199 value:21.5"), ValueLine("22202 value:123.457"),
                                       ValueLine("22205 value:1e-05"), ValueLine("22208 value:-4.25"),
                                       ValueLine("22211 value:0"), ValueLine("22214 value:1e+07"),
                                       ValueLine("22217 value:22.75")}),
                               kSampled, true},
                      PassCase{"send_fails_at_input_3",
                               "127.0.0.1:47808",
                               22205,
                               ScriptedRead::kSendFails,
                               Header({ValueLine("22199 value:21.5"), ValueLine("22202 value:123.457"),
                                       "send failed"}),
                               {21.5f, 123.456789f, 3, 4, 5, 6, 7},
                               false},
                      PassCase{"reply_fails_at_input_1", "127.0.0.1:47808", 22199,
                               ScriptedRead::kReceiveFails, Header({"receive failed"}), kPrevious, false},
                      PassCase{"empty_address", "", 0, ScriptedRead::kValue, Header({}), kPrevious, false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST(SamplingPassRequests, ReadsTheSevenInstancesInOrder) {
  auto host = std::make_shared<RecordingHost>();
  const ScopedHostServices services(host);
  {
    zelk_loop_t_b device;
    device.peer_address = "127.0.0.1:47808";
    host->ScriptValues(kSampled);
    CapturedOutput quiet;
    device.do_sample();
  }
  std::vector<unsigned> instances;
  for (const HostCall& send : host->CallsNamed("Send")) instances.push_back(send.instance);
  EXPECT_EQ(instances, (std::vector<unsigned>{22199, 22202, 22205, 22208, 22211, 22214, 22217}));
}

TEST(SamplingPassLocking, HoldsTheExchangeLockAcrossEachRequestOnly) {
  auto host = std::make_shared<RecordingHost>();
  const ScopedHostServices services(host);
  zelk_loop_t_b device;
  device.peer_address = "127.0.0.1:47808";
  host->ScriptValues(kSampled);
  std::vector<bool> locked_in_send;
  host->OnSend([&](unsigned) { locked_in_send.push_back(!device.exchange_mutex.try_lock()); });
  // Starts as true, so the final check also fails if no round ever runs.
  bool locked_in_round = true;
  host->OnSendSP([&] {
    // A try_lock that succeeds takes the mutex, so it is released again before the device needs
    // it.
    locked_in_round = !device.exchange_mutex.try_lock();
    if (!locked_in_round) device.exchange_mutex.unlock();
  });
  CapturedOutput quiet;
  device.do_sample();
  // Comparing with seven entries checks the number of sends as well as the lock during each.
  EXPECT_EQ(locked_in_send, std::vector<bool>(7, true));
  EXPECT_FALSE(locked_in_round);
}

}  // namespace
