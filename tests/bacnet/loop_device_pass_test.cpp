#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "bacnet/host_adapter/bacnet_ip_services.h"
#include "captured_output.h"
#include "exchange_test_support.h"
#include "loop_record_layout.h"
#include "private_loopback.h"
#include "record_bytes.h"
#include "scoped_host_services.h"
#include "simulated_field_device.h"
#include "zelk_loop_t_b.h"

namespace bacnet {
namespace {

const std::vector<float> kLevels{21.5f, 123.456789f, 1e-05f, -4.25f, 0.0f, 1e7f, 22.75f};
const std::vector<std::string> kValueTexts{"21.5", "123.457", "1e-05", "-4.25", "0", "1e+07", "22.75"};

SimulatorConfig ConstantInputs() {
  SimulatorConfig config;
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    config.inputs[loop_layout::InputInstance(k)] = ValueBehaviour::Constant(kLevels[k]);
  // A case stops the device and starts it on its port again.
  config.bind_address = PrivateLoopbackAddress();
  return config;
}

// The real BACnet/IP services, keeping the record the device last reported.
class ReportingServices : public BacnetIpServices {
 public:
  ReportingServices() : BacnetIpServices(TestClientSettings()) {}
  void SendSP(const OrvVDevice&, int, const unsigned char* data, unsigned int length, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_report_.assign(data, data + length);
  }
  std::vector<float> ReportedValues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return RecordValues(last_report_);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<unsigned char> last_report_;
};

// The loop device, run by the host runtime with real BACnet/IP services,
// against the simulated field device.
class LoopDevicePass : public ::testing::Test {
 protected:
  void SetUp() override {
    field_device_.Start();
    device_ = std::make_unique<zelk_loop_t_b>();
    device_->peer_address = field_device_.Address();
  }
  // Ends the device while the simulator and the installed services still exist.
  void TearDown() override { device_.reset(); }

  // The lines of one pass up to its last read (the round's own lines cut off).
  std::vector<std::string> Pass() {
    CapturedOutput output;
    device_->do_sample();
    std::vector<std::string> lines = output.Lines();
    // One RefreshStatus line and seven reads make eight. A failed pass is shorter and stays whole,
    // so its ending is compared too.
    if (lines.size() > 8) lines.resize(8);
    return lines;
  }

  std::vector<std::string> CompletePass() const {
    std::vector<std::string> lines{"zelk_loop_t_b::RefreshStatus"};
    for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
      lines.push_back(field_device_.Address() + " get 0 " + std::to_string(loop_layout::InputInstance(k)) +
                      " value:" + kValueTexts[k]);
    return lines;
  }

  std::shared_ptr<ReportingServices> services_ = std::make_shared<ReportingServices>();
  ScopedHostServices installed_{services_};
  SimulatedFieldDevice field_device_{ConstantInputs()};
  std::unique_ptr<zelk_loop_t_b> device_;
};

TEST_F(LoopDevicePass, PrintsTheSimulatorsValues) {
  EXPECT_EQ(Pass(), CompletePass());
  // The printed texts are rounded, but the record is compared float for float.
  EXPECT_EQ(services_->ReportedValues(), kLevels);
}

struct DisturbanceCase {
  const char* name;
  std::function<void(SimulatedFieldDevice&)> disturb;
  std::function<void(SimulatedFieldDevice&)> restore;
};
void PrintTo(const DisturbanceCase& c, std::ostream* out) { *out << c.name; }

class DisturbedPass : public LoopDevicePass, public ::testing::WithParamInterface<DisturbanceCase> {};

TEST_P(DisturbedPass, EndsWithReceiveFailedAndTheNextPassReadsAllSeven) {
  GetParam().disturb(field_device_);
  EXPECT_EQ(Pass(), (std::vector<std::string>{"zelk_loop_t_b::RefreshStatus",
                                              LogLine(field_device_.Address(), "timeout after 300 ms"),
                                              "receive failed"}));
  GetParam().restore(field_device_);
  EXPECT_EQ(Pass(), CompletePass());
  EXPECT_EQ(services_->ReportedValues(), kLevels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisturbedPass,
    ::testing::Values(DisturbanceCase{
                          "one_reply_dropped",
                          [](SimulatedFieldDevice& d) { d.InjectFault(SimulatedFieldDevice::Fault::kDrop); },
                          [](SimulatedFieldDevice&) {}},
                      DisturbanceCase{"device_stopped_and_started", [](SimulatedFieldDevice& d) { d.Stop(); },
                                      [](SimulatedFieldDevice& d) { d.Start(); }}),
    [](const ::testing::TestParamInfo<DisturbanceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bacnet
