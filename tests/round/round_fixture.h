#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "captured_output.h"
#include "recording_host.h"
#include "test_data_device.h"

// A device on the template with a recording host and a quiet std::cout.
class RoundFixture : public ::testing::Test {
 protected:
  ~RoundFixture() override { InstallHostServices(nullptr); }

  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  // Before the device: a device keeps the services installed when it is built.
  bool installed_ = (InstallHostServices(host_), true);
  CapturedOutput output_;
  TestDataDevice device_{host_.get()};
};
